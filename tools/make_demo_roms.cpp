// Writes the project's synthetic demo ROM set (four files) into a folder, or checks that a
// folder holds a complete set.
#include <cstdio>
#include <cstring>
#include <string>

#include "testrom/RomFolder.h"
#include "testrom/SyntheticRomSet.h"

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return vek::testrom::folderFillsAllSlots(argv[2]) ? 0 : 1;
    if (argc != 2 || argv[1][0] == '-')
    {
        std::fprintf(stderr, "usage: vek-make-demo-roms FOLDER\n       vek-make-demo-roms --check FOLDER\n");
        return 2;
    }
    std::string error;
    if (!vek::testrom::writeRomSet(argv[1], vek::testrom::makeSyntheticRomSet(), error))
    {
        std::fprintf(stderr, "vek-make-demo-roms: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
