// DbFileInfo: one row of a package database's file_info table without its content.
#pragma once

#include <string>

#include "update/path_hash_info.h"

namespace update {

// Begins with the row key, so a DbFileInfo is passed wherever a PathHashInfo is wanted.
struct DbFileInfo : PathHashInfo {
  int version = 0;        // a merge keeps the higher one
  std::string file_name;  // relative game path; its first letter names the package database
  std::string file_md5;   // 32-digit MD5 text of the plain file; carried, never compared
  int data_type = 0;      // carried unchanged
  int data_len = 0;       // bytes of the stored content
  int zip_flag = 0;       // 1: content is a zlib stream
  int unzip_len = 0;      // bytes of the plain file
  int crypto_flag = 0;    // 1: content is enciphered with the content key
  int ctl_flag = 0;       // carried unchanged
};

}  // namespace update
