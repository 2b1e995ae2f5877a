// bitlex-r4f: the r4f round profile.
#include "driver/program.hpp"

int main(int argc, char** argv) {
    return bitlex::program_main<bitlex::profile_r4f>(argc, argv);
}
