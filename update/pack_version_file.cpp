#include "update/pack_version_file.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/log.h"
#include "engine/platform/fault_injection.h"
#include "engine/platform/file_utils.h"

namespace update {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Integer attributes. tinyxml2 reads them with sscanf, which wraps a number past 32 bits
// (99999999999 comes back as 1215752191). What it would accept is read here with a range
// check instead: a value that does not fit, or a negative size, makes the document unusable.
// A missing attribute, or one that is no number at all, leaves the default as before.
enum class Number { kAbsent, kValue, kUnfit };

Number parseNumber(const XMLElement* e, const char* name, bool is_size, int32_t* out) {
  const char* text = e->Attribute(name);
  if (!text) return Number::kAbsent;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  const char* digits = hex ? p + 2 : (*p == '-' || *p == '+') ? p + 1 : p;
  const bool is_digit = hex ? std::isxdigit(static_cast<unsigned char>(*digits)) != 0
                            : (*digits >= '0' && *digits <= '9');
  if (!is_digit) return Number::kAbsent;
  errno = 0;
  const long long v = std::strtoll(p, nullptr, hex ? 16 : 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX || (is_size && v < 0)) {
    engine::log("PackVersionFile: %s=\"%s\" does not fit", name, text);
    return Number::kUnfit;
  }
  *out = static_cast<int32_t>(v);
  return Number::kValue;
}

// Reads the attributes of one element; `ok` turns false for a number that does not fit.
struct AttrReader {
  const XMLElement* e;
  bool ok = true;

  int number(const char* name, int fallback, bool is_size = false) {
    int32_t v = fallback;
    if (parseNumber(e, name, is_size, &v) == Number::kUnfit) {
      ok = false;
      return fallback;
    }
    return v;
  }
  void into(const char* name, int32_t& field, bool is_size = false) {
    field = number(name, field, is_size);
  }
  template <std::size_t N>
  void text(const char* name, char (&field)[N]) {
    if (const char* v = e->Attribute(name)) CopyPackText(field, N, v);
  }
};

// The fields every pack record shares (its version aside).
void readPackFields(AttrReader& a, PackInfo& p) {
  a.text("sub_dir", p.sub_dir);
  a.text("md5", p.md5);
  a.into("size", p.size, /*is_size=*/true);
}

std::string textAttr(const XMLElement* e, const char* name, const char* fallback) {
  const char* v = e->Attribute(name);
  return v ? v : fallback;
}

template <class T>
T zeroed() {
  T t;
  std::memset(&t, 0, sizeof t);
  return t;
}

// Reads one zero-filled entry per `item` child of `list` (its fields filled by `read`), sorts
// them by `key` and appends them to `out`. The lookups binary-search the lists, so a server
// that lists its packs out of order still has every pack found; two entries with the same key
// make the list ambiguous and the document unusable. False (nothing appended) for that or for
// a number that does not fit.
template <class T, class Read, class Key>
bool readList(const XMLElement* list, const char* item, std::vector<T>& out, Read read, Key key) {
  std::vector<T> read_entries;
  for (const XMLElement* e = list->FirstChildElement(item); e; e = e->NextSiblingElement(item)) {
    auto p = zeroed<T>();
    AttrReader attrs{e};
    read(attrs, p);
    if (!attrs.ok) return false;
    read_entries.push_back(p);
  }
  std::stable_sort(read_entries.begin(), read_entries.end(),
                   [&key](const T& a, const T& b) { return key(a) < key(b); });
  for (std::size_t i = 1; i < read_entries.size(); ++i) {
    if (key(read_entries[i]) == key(read_entries[i - 1])) {
      engine::log("PackVersionFile: two %s entries for %d", item,
                  static_cast<int>(key(read_entries[i])));
      return false;
    }
  }
  out.insert(out.end(), read_entries.begin(), read_entries.end());
  std::stable_sort(out.begin(), out.end(),
                   [&key](const T& a, const T& b) { return key(a) < key(b); });
  return true;
}

// Adds the `listName` element to `root` and one `item` child per entry, written by `write`.
template <class T, class Write>
void writeList(XMLElement* root, const char* listName, const char* item,
               const std::vector<T>& entries, Write write) {
  XMLElement* list = root->InsertNewChildElement(listName);
  for (const T& p : entries) write(list->InsertNewChildElement(item), p);
}

}  // namespace

bool PackVersionFile::Load(const std::string& path) {
  // The plain data read: an absolute path from the file system, a relative name from the
  // application package's assets. Never the patch store: this file describes it.
  engine::Data data = engine::FileUtils::getInstance()->getData(path, false);
  if (data.isNull()) return false;
  return LoadFromData(reinterpret_cast<const char*>(data.getBytes()), data.getSize());
}

bool PackVersionFile::LoadFromData(const std::string& text, Form form) {
  return LoadFromData(text.data(), text.size(), form);
}

bool PackVersionFile::LoadFromData(const char* bytes, std::size_t length, Form form) {
  if (!bytes || length == 0) return false;
  XMLDocument doc;
  if (doc.Parse(bytes, length) != tinyxml2::XML_SUCCESS) {
    engine::log("PackVersionFile: %s", doc.ErrorStr());
    return false;
  }
  if (form == kServerForm) {
    const XMLElement* root = doc.FirstChildElement();
    if (!root || std::strcmp(root->Name(), "PackFile") != 0) {
      engine::log("PackVersionFile: the root element is not PackFile");
      return false;
    }
  }
  return ParseXML(doc);
}

bool PackVersionFile::ParseXML(const XMLDocument& document) {
  const XMLElement* root = document.FirstChildElement();
  if (!root) return false;

  AttrReader attrs{root};
  app_version_code = 0;
  app_size = 0;
  pack_level = 0;
  max_version = attrs.number("max_version", 0);
  last_end_combined_version = attrs.number("last_end_combined_version", 1);
  pack_level = attrs.number("pack_level", 0);
  app_version_code = attrs.number("app_version_code", 0);
  app_size = attrs.number("app_size", 0, /*is_size=*/true);
  app_version = textAttr(root, "app_version", "0");
  app_md5 = textAttr(root, "app_md5", "");
  install_time = textAttr(root, "install_time", "");
  update_url = textAttr(root, "update_url", "");
  last_mirror = textAttr(root, "last_mirror", "");
  if (!attrs.ok) return false;

  const XMLElement* list = root->FirstChildElement("PackInfoList");
  if (!list) return false;
  const bool singles = readList(
      list, "PackInfo", pack_infos,
      [](AttrReader& a, PackInfo& p) {
        a.into("version", p.version);
        readPackFields(a, p);
      },
      [](const PackInfo& p) { return p.version; });
  if (!singles) return false;

  if ((list = root->FirstChildElement("CombinedPackInfoList"))) {
    const bool combined = readList(
        list, "CombinedPackInfo", combined_pack_infos,
        [](AttrReader& a, CombinedPackInfo& p) {
          a.into("start_version", p.start_version);
          a.into("end_version", p.end_version);
          readPackFields(a, p);
        },
        [](const CombinedPackInfo& p) { return p.start_version; });
    if (!combined) return false;
  }

  if ((list = root->FirstChildElement("LevelPackInfoList"))) {
    const bool levels = readList(
        list, "LevelPackInfo", level_pack_infos,
        [](AttrReader& a, LevelPackInfo& p) {
          a.into("level", p.level);
          readPackFields(a, p);
        },
        [](const LevelPackInfo& p) { return p.level; });
    if (!levels) return false;
  }

  merging_pack = NoMergingPack();
  if (const XMLElement* m = root->FirstChildElement("MergingPack")) {
    AttrReader a{m};
    DiffPackInfo pack;
    pack.type = a.number("type", -1);
    a.into("version", pack.base().version);
    readPackFields(a, pack.base());
    if (pack.type == DiffPackInfo::kCombined) {
      a.into("start_version", pack.combined.start_version);
      a.into("end_version", pack.combined.end_version);
    } else if (pack.type == DiffPackInfo::kLevel) {
      a.into("level", pack.level.level);
    }
    if (!a.ok) return false;
    if (pack.type >= DiffPackInfo::kPack && pack.type <= DiffPackInfo::kLevel) merging_pack = pack;
  }

  if ((list = root->FirstChildElement("OBBPackList"))) {
    // Kept in the server's order: expansion packs are loaded last-listed first.
    for (const XMLElement* e = list->FirstChildElement("OBBPack"); e;
         e = e->NextSiblingElement("OBBPack")) {
      auto p = zeroed<OBBPackInfo>();
      AttrReader a{e};
      a.text("file", p.file);
      readPackFields(a, p);
      p.valid = true;
      e->QueryBoolAttribute("valid", &p.valid);
      a.into("id", p.id);
      if (!a.ok) return false;
      obb_pack_infos.push_back(p);
    }
  }
  return true;
}

namespace {

void buildDocument(const PackVersionFile& f, PackVersionFile::Form form, XMLDocument& doc) {
  const bool server = form == PackVersionFile::kServerForm;
  doc.InsertEndChild(doc.NewDeclaration());
  XMLElement* root = doc.NewElement("PackFile");
  doc.InsertEndChild(root);
  root->SetAttribute("max_version", f.max_version);
  root->SetAttribute("last_end_combined_version", f.last_end_combined_version);
  root->SetAttribute("pack_level", f.pack_level);
  root->SetAttribute("app_version_code", f.app_version_code);
  if (server) root->SetAttribute("app_size", f.app_size);
  root->SetAttribute("app_version", f.app_version.c_str());
  if (server) root->SetAttribute("app_md5", f.app_md5.c_str());
  root->SetAttribute("install_time", f.install_time.c_str());
  if (server) root->SetAttribute("update_url", f.update_url.c_str());
  if (!server && !f.last_mirror.empty()) root->SetAttribute("last_mirror", f.last_mirror.c_str());

  writeList(root, "PackInfoList", "PackInfo", f.pack_infos,
            [server](XMLElement* e, const PackInfo& p) {
              e->SetAttribute("version", p.version);
              e->SetAttribute("sub_dir", p.sub_dir);
              e->SetAttribute("md5", p.md5);
              if (server) e->SetAttribute("size", p.size);
            });

  writeList(root, "CombinedPackInfoList", "CombinedPackInfo", f.combined_pack_infos,
            [](XMLElement* e, const CombinedPackInfo& p) {
              e->SetAttribute("start_version", p.start_version);
              e->SetAttribute("end_version", p.end_version);
              e->SetAttribute("sub_dir", p.sub_dir);
              e->SetAttribute("md5", p.md5);
              e->SetAttribute("size", p.size);
            });

  if (server && !f.level_pack_infos.empty()) {
    writeList(root, "LevelPackInfoList", "LevelPackInfo", f.level_pack_infos,
              [](XMLElement* e, const LevelPackInfo& p) {
                e->SetAttribute("level", p.level);
                e->SetAttribute("sub_dir", p.sub_dir);
                e->SetAttribute("md5", p.md5);
                e->SetAttribute("size", p.size);
              });
  }

  if (!f.obb_pack_infos.empty()) {
    writeList(root, "OBBPackList", "OBBPack", f.obb_pack_infos,
              [](XMLElement* e, const OBBPackInfo& p) {
                e->SetAttribute("id", p.id);
                e->SetAttribute("file", p.file);
                e->SetAttribute("sub_dir", p.sub_dir);
                e->SetAttribute("md5", p.md5);
                e->SetAttribute("size", p.size);
                e->SetAttribute("valid", p.valid);
              });
  }

  if (f.HasMergingPack()) {
    const DiffPackInfo& m = f.merging_pack;
    XMLElement* e = root->InsertNewChildElement("MergingPack");
    e->SetAttribute("type", m.type);
    e->SetAttribute("version", m.base().version);
    if (m.type == DiffPackInfo::kCombined) {
      e->SetAttribute("start_version", m.combined.start_version);
      e->SetAttribute("end_version", m.combined.end_version);
    } else if (m.type == DiffPackInfo::kLevel) {
      e->SetAttribute("level", m.level.level);
    }
    e->SetAttribute("sub_dir", m.base().sub_dir);
    e->SetAttribute("md5", m.base().md5);
    e->SetAttribute("size", m.base().size);
  }
}

}  // namespace

bool PackVersionFile::Save(const std::string& path, Form form) const {
  const std::string text = SaveToText(form);
  // The local copy is rewritten after every merged patch; writing it in place would leave a
  // torn document (and a lost update state) behind a full disk or a killed process. The text
  // is written whole and checked (tinyxml2's own file writer ignores failed writes), then
  // renamed over the file.
  const std::string building = path + ".building";
  std::FILE* f = std::fopen(building.c_str(), "wb");
  if (!f) return false;
  const bool written =
      engine::FaultInjection::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(building.c_str(), path.c_str()) != 0) {
    std::remove(building.c_str());
    return false;
  }
  return true;
}

std::string PackVersionFile::SaveToText(Form form) const {
  XMLDocument doc;
  buildDocument(*this, form, doc);
  tinyxml2::XMLPrinter printer(nullptr, /*compact=*/false);
  doc.Print(&printer);
  return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

bool PackVersionFile::GetLatestPack(PackInfo& pack) const {
  if (pack_infos.empty()) return false;
  pack = pack_infos.back();
  return true;
}

bool PackVersionFile::GetPack(int version, PackInfo& pack) const {
  auto it = std::lower_bound(pack_infos.begin(), pack_infos.end(), version,
                             [](const PackInfo& p, int v) { return p.version < v; });
  if (it == pack_infos.end() || it->version != version) return false;
  pack = *it;
  return true;
}

bool PackVersionFile::GetCombinedPackWithStartVer(int start, CombinedPackInfo& pack) const {
  auto it = std::lower_bound(combined_pack_infos.begin(), combined_pack_infos.end(), start,
                             [](const CombinedPackInfo& p, int v) { return p.start_version < v; });
  if (it == combined_pack_infos.end() || it->start_version != start) return false;
  pack = *it;
  return true;
}

bool PackVersionFile::GetLevelPack(int level, LevelPackInfo& pack) const {
  for (const auto& p : level_pack_infos) {
    if (p.level > level) return false;
    if (p.level == level) {
      pack = p;
      return true;
    }
  }
  return false;
}

bool PackVersionFile::GetDiffLevelPacks(int level, std::vector<LevelPackInfo>& packs) const {
  for (const auto& p : level_pack_infos)
    if (p.level > level) packs.push_back(p);
  return true;
}

bool PackVersionFile::GetDiffPacks(int fromVersion, std::vector<DiffPackInfo>& packs) const {
  packs.clear();
  PackInfo latest;
  if (!GetLatestPack(latest)) return false;
  if (fromVersion >= latest.version) return false;

  // 64-bit, so a latest version of INT_MAX or a combined pack ending there cannot overflow.
  // Versions between packs are jumped over rather than probed one by one, so a server file
  // with a huge version number costs no more than one with a small one.
  const int64_t last = latest.version;
  int64_t v = static_cast<int64_t>(fromVersion) + 1;
  while (v <= last) {
    const int version = static_cast<int>(v);
    CombinedPackInfo combined;
    if (GetCombinedPackWithStartVer(version, combined)) {
      packs.emplace_back(combined);
      // A combined pack that ends before it starts still moves forward.
      v = std::max<int64_t>(v, combined.end_version) + 1;
      continue;
    }
    PackInfo single;
    if (GetPack(version, single)) packs.emplace_back(single);

    int64_t next = last + 1;
    auto s = std::upper_bound(pack_infos.begin(), pack_infos.end(), version,
                              [](int x, const PackInfo& p) { return x < p.version; });
    if (s != pack_infos.end()) next = std::min<int64_t>(next, s->version);
    auto c = std::upper_bound(combined_pack_infos.begin(), combined_pack_infos.end(), version,
                              [](int x, const CombinedPackInfo& p) { return x < p.start_version; });
    if (c != combined_pack_infos.end()) next = std::min<int64_t>(next, c->start_version);
    v = std::max(next, v + 1);
  }
  return true;
}

namespace {

// Puts `entry` at its place in a list sorted by `key`; an entry with the same key is replaced.
// The lists stay as a read leaves them (sorted, one entry per key), so the lookups find what
// was recorded and the saved file is one the next start can read: recording a pack twice
// (a merge finished again after a restart) must not make the local file unusable.
template <class T, class Key>
void putSorted(std::vector<T>& list, const T& entry, Key key) {
  auto at = std::lower_bound(list.begin(), list.end(), entry,
                             [&key](const T& a, const T& b) { return key(a) < key(b); });
  if (at != list.end() && key(*at) == key(entry)) {
    *at = entry;
  } else {
    list.insert(at, entry);
  }
}

}  // namespace

void PackVersionFile::AddDiffPack(const DiffPackInfo& pack) {
  switch (pack.type) {
    case DiffPackInfo::kPack:
      max_version = std::max(max_version, static_cast<int>(pack.pack.version));
      putSorted(pack_infos, pack.pack, [](const PackInfo& p) { return p.version; });
      break;
    case DiffPackInfo::kCombined:
      last_end_combined_version =
          std::max(last_end_combined_version, static_cast<int>(pack.combined.end_version));
      max_version = std::max(max_version, static_cast<int>(pack.combined.end_version));
      putSorted(combined_pack_infos, pack.combined,
                [](const CombinedPackInfo& p) { return p.start_version; });
      break;
    case DiffPackInfo::kLevel:
      pack_level = std::max(pack_level, static_cast<int>(pack.level.level));
      putSorted(level_pack_infos, pack.level, [](const LevelPackInfo& p) { return p.level; });
      break;
    default:
      break;
  }
}

DiffPackInfo PackVersionFile::NoMergingPack() {
  DiffPackInfo none;
  none.type = -1;
  return none;
}

PackInfo PackVersionFile::AddNewPack() {
  ++max_version;
  auto p = zeroed<PackInfo>();
  p.version = max_version;
  std::snprintf(p.sub_dir, sizeof p.sub_dir, "%d", max_version);
  pack_infos.push_back(p);
  return p;
}

void PackVersionFile::RemoveLastAddPack() {
  --max_version;
  if (!pack_infos.empty()) pack_infos.pop_back();
}

}  // namespace update
