// The engine thread: it runs the front-panel model in whole milliseconds, hands it the panel keys
// and the MIDI the audio thread queued, and publishes what the other threads need of it.
// Lock order: engineMutex first, the spin locks only inside it and never nested; the audio
// thread takes none.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/Arith.h"
#include "processor/Published.h"
#include "ui/Ui.h"
#include "ui/UiState.h"
#include "processor/VEKAudioProcessor.h"

namespace {
constexpr int kPowerOnMs = 7000;
constexpr std::int64_t kMaxStepMs = 100; // per pass; time beyond it is dropped, not caught up
constexpr auto kPassSleep = std::chrono::milliseconds(2);
constexpr int kFirstTrack = 1;
constexpr int kLastTrack = 16;
} // namespace

bool VEKAudioProcessor::startEngineThread(std::vector<std::uint8_t> chunk)
{
    stopEngineThread();
    engineRunning.store(false);
    startedUiState = std::move(chunk);
    if (ui == nullptr)
    {
        pendingUiState = startedUiState;
        return false;
    }
    try
    {
        engineThread = std::thread([this] { engineThreadMain(startedUiState); });
        return true;
    }
    catch (...)
    {
        // No thread: the chunk must not be lost, so it waits as the pending state. The error
        // goes no further than here (the callers are JUCE callbacks).
        pendingUiState = startedUiState;
        return false;
    }
}

void VEKAudioProcessor::stopEngineThread()
{
    stopRequested.store(true);
    if (engineThread.joinable())
        engineThread.join();
    stopRequested.store(false);
}

void VEKAudioProcessor::postPanelKey(int key, bool pressed)
{
    const juce::SpinLock::ScopedLockType lock(keyQueueLock);
    keyQueue.push_back(PendingKey{key, static_cast<std::uint8_t>(pressed ? 1 : 0)});
}

vek::PanelSnapshot VEKAudioProcessor::copySnapshot() const
{
    const juce::SpinLock::ScopedLockType lock(snapshotLock);
    return snapshot;
}

void VEKAudioProcessor::engineThreadMain(const std::vector<std::uint8_t>& chunk) noexcept
{
    // Nothing may leave a thread's function; a model that throws ends the thread, and the mutex
    // is released on the way out.
    try
    {
        runStartPhase(chunk);
        if (stopRequested.load())
            return;
        engineRunning.store(true);
        for (;;)
        {
            runPass();
            std::this_thread::sleep_for(kPassSleep);
            if (stopRequested.load())
                break;
        }
    }
    catch (...)
    {}
}

void VEKAudioProcessor::runStartPhase(const std::vector<std::uint8_t>& chunk)
{
    {
        const std::lock_guard<std::mutex> lock(engineMutex);
        if (ui == nullptr)
            return;
        vek::ui::loadUiState(*ui, chunk);
        vek::ui::advance(*ui, kPowerOnMs);
        // MIDI from before the model was ready, and any partial message an earlier thread held.
        midiByteFifo.discardAll();
        midiParseBuffer.clear();
        publishPanelSnapshot();
        soundSent.fill(false);
        lastGlobalsValid = false;
        publishTrackSounds();
        publishGlobals();
        // Nothing reads the model's MIDI output: it is discarded so it cannot grow.
        ui->midiOut.clear();
    }
    passClockStart = engineClock();
    accountedMs = 0;
}

void VEKAudioProcessor::runPass()
{
    const std::lock_guard<std::mutex> lock(engineMutex);
    if (ui == nullptr)
        return;
    vek::ui::Ui& model = *ui;

    // The keys change hands under the spin lock; the model works on them after it is released.
    {
        const juce::SpinLock::ScopedLockType keys(keyQueueLock);
        std::swap(keyQueue, keysInDelivery);
    }
    for (const PendingKey& k : keysInDelivery)
        vek::ui::keyEvent(model, k.key, k.pressed != 0);
    keysInDelivery.clear();

    {
        const vek::ui::UiActivity activity(model);
        auto deliver = [&model](const std::uint8_t* message, int size) {
            // By index: a listener may not rely on the list staying as it is.
            for (std::size_t i = 0; i < model.midiListeners.size(); ++i)
                if (const auto& listener = model.midiListeners[i])
                    listener(model, message, size);
        };
        midiByteFifo.consumeAll(
            [&](const std::uint8_t* bytes, int count) { midiParseBuffer.feed(bytes, count, deliver); });
        midiParseBuffer.finish(deliver);
    }

    const std::int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(engineClock() - passClockStart).count();
    if (elapsed > accountedMs)
        vek::ui::advance(model, static_cast<int>(std::min(elapsed - accountedMs, kMaxStepMs)));
    accountedMs = elapsed;

    publishPanelSnapshot();
    publishTrackSounds();
    publishGlobals();
    panicCount.store(model.panicCount);
    model.midiOut.clear();
}

void VEKAudioProcessor::publishPanelSnapshot()
{
    vek::ui::refreshLcdView(*ui);
    vek::PanelSnapshot next = vek::makePanelSnapshot(ui->lcdView, ui->display.leds);
    if (next.glyphs != lastGlyphs)
    {
        lastGlyphs = next.glyphs;
        glyphChangeCount = vek::wrapAdd32(glyphChangeCount, 1);
    }
    next.glyphChangeCount = glyphChangeCount;
    const juce::SpinLock::ScopedLockType lock(snapshotLock);
    snapshot = next;
}

void VEKAudioProcessor::publishTrackSounds()
{
    const vek::ui::UiMemory& memory = ui->memory;
    for (int t = kFirstTrack; t <= kLastTrack; ++t)
    {
        const auto i = static_cast<std::size_t>(t);
        const vek::SoundRecord& sound = vek::publishedTrackSound(memory, t);
        const std::int32_t id = vek::trackProgramId(memory.tracks[i]);
        if (soundSent[i] && sound == lastSentSounds[i] && id == lastSentIds[i])
            continue;
        vek::SoundUpdate update;
        update.track = t;
        update.programId = id;
        update.sound = sound;
        // A full queue: this track and every later one are looked at again next pass.
        if (!soundFifo.tryPush(update))
            return;
        lastSentSounds[i] = sound;
        lastSentIds[i] = id;
        soundSent[i] = true;
    }
}

void VEKAudioProcessor::publishGlobals()
{
    const vek::GlobalsUpdate next = vek::makeGlobalsUpdate(ui->memory);
    if (lastGlobalsValid && std::memcmp(&next, &lastSentGlobals, sizeof next) == 0)
        return;
    // A full queue: built and compared again next pass.
    if (!globalsFifo.tryPush(next))
        return;
    lastSentGlobals = next;
    lastGlobalsValid = true;
}
