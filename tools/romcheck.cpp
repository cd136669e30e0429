// Prints the size and romCheckValue of each given file, so that an owner of the genuine dumps
// can configure the build for them (VEK_ROM_CHECK_VALUES).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/RomCheck.h"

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
        std::ifstream in(argv[i], std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
            status = 1;
            continue;
        }
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%s\tsize %zu\tcheck %08X\n", argv[i], data.size(), vek::romCheckValue(data.data(), data.size()));
    }
    return status;
}
