// bitlex-r3: the r3 round profile.
#include "driver/program.hpp"

int main(int argc, char** argv) {
    return bitlex::program_main<bitlex::profile_r3>(argc, argv);
}
