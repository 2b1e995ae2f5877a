// bitlex-r2: the r2 round profile.
#include "driver/program.hpp"

int main(int argc, char** argv) {
    return bitlex::program_main<bitlex::profile_r2>(argc, argv);
}
