// Prints the size and romCheckValue of each given file, so that an owner of the genuine dumps
// can configure the build for them (VEK_ROM_CHECK_VALUES).
#include <cstdio>
#include <sys/stat.h>

#include "common/RomCheck.h"

namespace {
// Folds the file in piece by piece; false when it is not a regular file or cannot be read.
bool checkFile(const char* path, unsigned long long& size, std::uint32_t& check)
{
    struct stat st
    {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) // a FIFO or device would block or never end
        return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    std::uint8_t buffer[65536];
    std::uint32_t reg = 0xFFFFFFFFu;
    size = 0;
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    {
        reg = vek::romCheckUpdate(reg, buffer, n);
        size += n;
    }
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    check = reg;
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: vek-romcheck FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i)
    {
        unsigned long long size = 0;
        std::uint32_t check = 0;
        if (!checkFile(argv[i], size, check))
        {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: not a readable regular file\n", argv[i]);
            status = 1;
            continue;
        }
        std::printf("%s\tsize %llu\tcheck %08X\n", argv[i], size, static_cast<unsigned>(check));
    }
    return status;
}
