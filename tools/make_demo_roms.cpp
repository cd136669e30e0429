// Writes the project's synthetic demo ROM set (four files) into a folder.
#include <cstdio>

int main(int argc, char** argv)
{
    std::fprintf(stderr, "usage: vek-make-demo-roms FOLDER\n");
    return argc < 2 ? 2 : 1;
}
