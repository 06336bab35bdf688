// PackVersionFile: one pack version document ("pack_version.xml") in memory.
//
// The same form describes three things: the packs shipped in the application's assets, the
// update state of the installation (the local copy in the update root, rewritten after every
// merged patch) and the offer of the update server. The update flow compares them to decide
// what to download; this class owns the document's form and the lookups on it.
//
// Document form (tinyxml2). The root's name is not checked on reading; it is "PackFile" on
// writing. "PackInfoList" is required; the other lists are optional.
//
//   <PackFile max_version= last_end_combined_version= pack_level= app_version_code=
//             app_size= app_version= app_md5= install_time= update_url= last_mirror=>
//     <PackInfoList>         <PackInfo version= sub_dir= md5= size=/>
//     <CombinedPackInfoList> <CombinedPackInfo start_version= end_version= sub_dir= md5= size=/>
//     <LevelPackInfoList>    <LevelPackInfo level= sub_dir= md5= size=/>
//     <OBBPackList>          <OBBPack id= file= sub_dir= md5= size= valid=/>
//     <MergingPack type= version= start_version= end_version= level= sub_dir= md5= size=/>
//
// "MergingPack" is only in the local copy, and only while a pack's merge is under way: it is
// saved before the first row is written and removed by the save that records the pack, so a
// start-up that finds it knows a merge was cut off (older builds ignore the element).
// "last_mirror" is only in the local copy, and only once a mirror list served a whole file:
// the base URL tried first next time (older builds ignore it too).
//
// Two written forms. The local form (the installation's copy, the default) keeps only what the
// local copy needs: "app_size", "app_md5", "update_url", the single packs' "size" and every
// level pack are not written (level progress lives in "pack_level"). The server form (what the
// update server offers, written by the tools) writes every attribute above and
// "LevelPackInfoList" when it has entries. Both write "OBBPackList" only when it has entries.
//
// Invariants the lookups rely on: single packs ascend by `version`, combined packs by
// `start_version`, level packs by `level`, each key once; parsing sorts what the document
// lists, whatever order the server wrote. Parsing appends to the lists already held and
// replaces the scalar values.
//
// Not thread-safe; each instance belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "update/pack_info.h"

namespace tinyxml2 {
class XMLDocument;
}

namespace update {

class PackVersionFile {
 public:
  enum Form { kLocalForm, kServerForm };

  PackVersionFile() = default;

  // Reads the whole file through the engine's file utilities (an absolute path from the file
  // system, a relative name from the assets) and parses it; false when there is no data or it
  // does not parse.
  bool Load(const std::string& path);
  // The server form is what the update server answers: its root must be "PackFile" (a
  // document of another kind is no version file, whatever lists it holds).
  bool LoadFromData(const std::string& text, Form form = kLocalForm);
  bool LoadFromData(const char* bytes, std::size_t length, Form form = kLocalForm);
  // Takes over the document's content (see the form above). False without a first element,
  // without "PackInfoList", with a number that does not fit in 32 bits or a negative size, or
  // with two packs of one version (or combined packs of one start, level packs of one level);
  // the root attributes are taken over even then.
  // Each list is sorted by its key as it is read.
  bool ParseXML(const tinyxml2::XMLDocument& document);
  // Writes the document indented, with the XML declaration; true when the file was written.
  // The document is written beside the file and renamed over it, so a failed or interrupted
  // save leaves the previous file as it was.
  bool Save(const std::string& path, Form form = kLocalForm) const;
  // The text Save would write.
  std::string SaveToText(Form form = kLocalForm) const;

  // OUT: pack. The last single pack; false when there is none.
  bool GetLatestPack(PackInfo& pack) const;
  // OUT: pack. Exact match by version (binary search).
  bool GetPack(int version, PackInfo& pack) const;
  // OUT: pack. Exact match by start_version (binary search).
  bool GetCombinedPackWithStartVer(int start, CombinedPackInfo& pack) const;
  // OUT: pack. Scans in order, giving up at the first level above the one asked.
  bool GetLevelPack(int level, LevelPackInfo& pack) const;
  // OUT: packs (appended). Every level pack above `level`. Always true.
  bool GetDiffLevelPacks(int level, std::vector<LevelPackInfo>& packs) const;
  // OUT: packs (cleared first). What brings an installation at fromVersion to the latest pack,
  // preferring a combined pack over the singles it covers. False when there is no pack or
  // fromVersion is already at or past the latest one (packs then stays empty).
  bool GetDiffPacks(int fromVersion, std::vector<DiffPackInfo>& packs) const;

  // Records a merged pack and raises the matching high-water mark.
  void AddDiffPack(const DiffPackInfo& pack);
  // A new single pack one past max_version, with sub_dir its decimal number; appended.
  PackInfo AddNewPack();
  // Undoes AddNewPack.
  void RemoveLastAddPack();

  std::vector<PackInfo> pack_infos;                    // ascending version
  std::vector<CombinedPackInfo> combined_pack_infos;   // ascending start_version
  std::vector<LevelPackInfo> level_pack_infos;         // ascending level
  std::vector<OBBPackInfo> obb_pack_infos;
  int max_version = 0;
  int last_end_combined_version = 1;
  std::string app_version = "0";
  int app_version_code = 0;
  int app_size = 0;
  std::string app_md5;
  int pack_level = 0;
  std::string install_time;
  std::string update_url;
  std::string last_mirror;
  // The pack whose merge is under way (see "MergingPack" above); type -1 when none.
  DiffPackInfo merging_pack = NoMergingPack();
  bool HasMergingPack() const { return merging_pack.type >= 0; }
  static DiffPackInfo NoMergingPack();
};

}  // namespace update
