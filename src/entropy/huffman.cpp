#include "entropy/huffman.hpp"
