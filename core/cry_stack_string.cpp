#include "core/cry_stack_string.h"

namespace core {

// The three sizes the program uses are compiled once here.
template class CryStackStringT<char, 64>;
template class CryStackStringT<char, 256>;
template class CryStackStringT<char, 1024>;

}  // namespace core
