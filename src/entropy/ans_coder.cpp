#include "entropy/ans_coder.hpp"
