// libFuzzer target for the pack version file ("pack_version.xml"): the update server's offer
// arrives as an HTTP body, and the local copy is whatever the last run left on disk. The text
// goes through PackVersionFile::LoadFromData, as the update flow hands it the remote answer,
// then through the lookups the flow makes to choose its downloads and the records a merge adds,
// and is written and read back.
//
// Checks beyond the sanitizers: the choice of packs ends (libFuzzer's -timeout), and a document
// this class wrote, once read back, reads back to the same text.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "update/pack_info.h"
#include "update/pack_version_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  update::PackVersionFile remote;
  if (!remote.LoadFromData(reinterpret_cast<const char*>(data), size)) return 0;

  update::PackVersionFile local;
  local.max_version = 1;
  update::PackInfo latest;
  const int start = remote.GetLatestPack(latest) ? latest.version : 0;
  for (int from : {0, 1, start > INT_MIN ? start - 1 : start, remote.max_version}) {
    std::vector<update::DiffPackInfo> diff;
    remote.GetDiffPacks(from, diff);
    for (const update::DiffPackInfo& pack : diff) local.AddDiffPack(pack);
    update::PackInfo pack;
    remote.GetPack(from, pack);
    update::CombinedPackInfo combined;
    remote.GetCombinedPackWithStartVer(from, combined);
  }
  for (int level : {0, remote.pack_level, remote.pack_level + 1}) {
    update::LevelPackInfo pack;
    remote.GetLevelPack(level, pack);
    std::vector<update::LevelPackInfo> packs;
    remote.GetDiffLevelPacks(level, packs);
    for (const update::LevelPackInfo& p : packs) local.AddDiffPack(update::DiffPackInfo(p));
  }

  for (const update::PackVersionFile* file : {&remote, &local}) {
    for (auto form : {update::PackVersionFile::kLocalForm, update::PackVersionFile::kServerForm}) {
      // The first reading may still change a value (the XML reader turns a CR written as is
      // into a line feed); from then on the text is stable.
      update::PackVersionFile once;
      if (!once.LoadFromData(file->SaveToText(form))) __builtin_trap();
      const std::string written = once.SaveToText(form);
      update::PackVersionFile again;
      if (!again.LoadFromData(written)) __builtin_trap();
      if (again.SaveToText(form) != written) __builtin_trap();
    }
  }
  return 0;
}
