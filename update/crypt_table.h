// The archive crypt table, shared with the application core (core/crypt_table.h holds it and
// its generation rule): rows 0..4 for hashString by hash type, row 4 (offset 0x400) for the
// block cipher.
#pragma once

#include "core/crypt_table.h"

namespace update {
namespace detail {

using core::detail::CryptTable;
using core::detail::kCryptTable;
using core::detail::kCryptTableSize;

}  // namespace detail
}  // namespace update
