// bitlex-r4: the r4 round profile.
#include "driver/program.hpp"

int main(int argc, char** argv) {
    return bitlex::program_main<bitlex::profile_r4>(argc, argv);
}
