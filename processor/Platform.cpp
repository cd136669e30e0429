/*
 * Chooses the base folders for the application's data and opens files for reading, refusing
 * whatever is not a regular file. A descriptor that passes the check in openRegularFile goes to a
 * RegularFileStream, which tracks its own position, keeps the length measured at opening and
 * closes the descriptor when destroyed.
 */
#include "processor/Platform.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::platform {

juce::File groupContainerBase()
{
#if JUCE_MAC
    // The container's location comes from NSFileManager's
    // containerURLForSecurityApplicationGroupIdentifier: with the group identifier of the
    // application's entitlements; that Objective-C++ piece belongs to the macOS build. Until it is
    // there, no container is reported and Application Support is used.
    return {};
#else
    return {};
#endif
}

juce::File applicationDataBase()
{
    const auto userData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
#if JUCE_MAC
    return userData.getChildFile("Application Support"); // JUCE's location is ~/Library there
#else
    return userData;
#endif
}

bool isRegularFile(const juce::File& file)
{
    struct stat st
    {};
    return ::stat(file.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

class RegularFileStream final : public juce::InputStream
{
public:
    RegularFileStream(int descriptor, juce::int64 length) : fd(descriptor), size(length) {}
    ~RegularFileStream() override { ::close(fd); }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        position = juce::jlimit<juce::int64>(0, size, newPosition);
        return true;
    }

    int read(void* dest, int maxBytes) override
    {
        // With size 100 and position 90, a request for 64 bytes becomes 10; a negative maxBytes
        // counts as 0.
        const auto wanted = std::min<juce::int64>(std::max(maxBytes, 0), size - position);
        if (wanted <= 0)
            return 0;
        // A signal can interrupt pread before it transfers anything; the cap of 100 tries keeps
        // repeated interruptions from holding the caller here.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto n = ::pread(fd, dest, (size_t)wanted, (off_t)position);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0;
            position += n;
            return (int)n;
        }
        return 0;
    }

private:
    int fd;
    juce::int64 size, position = 0;
};

} // namespace

std::unique_ptr<juce::InputStream> openRegularFile(const juce::File& file)
{
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer; O_CLOEXEC closes the
    // descriptor when the process execs another program.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st
    {};
    // Asks the open descriptor, not the name, so type and size belong to the very file the stream
    // will read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<RegularFileStream>(fd, (juce::int64)st.st_size);
}

} // namespace vek::platform
