// bitlex-r1: the r1 round profile.
#include "driver/program.hpp"

int main(int argc, char** argv) {
    return bitlex::program_main<bitlex::profile_r1>(argc, argv);
}
