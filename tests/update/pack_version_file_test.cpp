/*
 * Exercises PackVersionFile, which holds an XML list of update packs in memory. Text enters
 * through Load, LoadFromData or ParseXML and fills scalars and four lists; GetDiffPacks then walks
 * from a given version to the newest pack, and AddDiffPack records packs one by one. The lookups
 * need the single, combined and level lists sorted with one entry per key, so loading and
 * recording both keep that rule. Saving has two forms: a cut-down local one, and a server one that
 * keeps every field.
 */
#include "update/pack_version_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <tinyxml2.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/platform/file_utils.h"
#include "tests/support/temp_dir.h"

namespace update {
namespace {

// Many tests depend on these numbers. The combined pack 4 to 6 overlaps the singles 4, 5 and 6,
// levels leave gaps between 10, 20 and 30, and the second expansion pack is invalid. The raw
// string opens directly with the XML declaration, which has to be the first thing in a document.
const char kServerFile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<PackFile max_version="7" last_end_combined_version="6" pack_level="3" app_version_code="12"
          app_size="4096" app_version="1.2.0" app_md5="APPMD5" install_time="2026-01-02"
          update_url="http://example.invalid/app">
  <PackInfoList>
    <PackInfo version="1" sub_dir="1" md5="M1" size="101"/>
    <PackInfo version="2" sub_dir="2" md5="M2" size="102"/>
    <PackInfo version="3" sub_dir="3" md5="M3" size="103"/>
    <PackInfo version="4" sub_dir="4" md5="M4" size="104"/>
    <PackInfo version="5" sub_dir="5" md5="M5" size="105"/>
    <PackInfo version="6" sub_dir="6" md5="M6" size="106"/>
    <PackInfo version="7" sub_dir="7" md5="M7" size="107"/>
  </PackInfoList>
  <CombinedPackInfoList>
    <CombinedPackInfo start_version="4" end_version="6" sub_dir="c4_6" md5="C46" size="300"/>
  </CombinedPackInfoList>
  <LevelPackInfoList>
    <LevelPackInfo level="10" sub_dir="l10" md5="L10" size="1000"/>
    <LevelPackInfo level="20" sub_dir="l20" md5="L20" size="2000"/>
    <LevelPackInfo level="30" sub_dir="l30" md5="L30" size="3000"/>
  </LevelPackInfoList>
  <OBBPackList>
    <OBBPack id="1" file="main.obb" sub_dir="obb1" md5="O1" size="55"/>
    <OBBPack id="2" file="extra.obb" sub_dir="obb2" md5="O2" size="66" valid="false"/>
  </OBBPackList>
</PackFile>
)";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed load is
// therefore reported, but the test goes on with whatever was parsed.
PackVersionFile loaded(const std::string& text) {
  PackVersionFile f;
  EXPECT_TRUE(f.LoadFromData(text));
  return f;
}

// Reduces each pack to its type and key, so expected lists can be written as pairs: {0, 7} is
// single pack 7 and {1, 4} a combined pack starting at 4. Combined packs are keyed by
// start_version because their version stays 0.
std::vector<std::pair<int, int>> typesAndVersions(const std::vector<DiffPackInfo>& packs) {
  std::vector<std::pair<int, int>> out;
  for (const auto& p : packs)
    out.emplace_back(p.type, p.type == DiffPackInfo::kCombined ? p.combined.start_version
                                                                : p.base().version);
  return out;
}

TEST(PackVersionFile, ParsesEveryListAndRootAttribute) {
  PackVersionFile f = loaded(kServerFile);
  EXPECT_EQ(f.max_version, 7);
  EXPECT_EQ(f.last_end_combined_version, 6);
  EXPECT_EQ(f.pack_level, 3);
  EXPECT_EQ(f.app_version_code, 12);
  EXPECT_EQ(f.app_size, 4096);
  EXPECT_EQ(f.app_version, "1.2.0");
  EXPECT_EQ(f.app_md5, "APPMD5");
  EXPECT_EQ(f.install_time, "2026-01-02");
  EXPECT_EQ(f.update_url, "http://example.invalid/app");

  ASSERT_EQ(f.pack_infos.size(), 7u);
  EXPECT_EQ(f.pack_infos[2].version, 3);
  EXPECT_STREQ(f.pack_infos[2].sub_dir, "3");
  EXPECT_STREQ(f.pack_infos[2].md5, "M3");
  EXPECT_EQ(f.pack_infos[2].size, 103);
  ASSERT_EQ(f.combined_pack_infos.size(), 1u);
  EXPECT_EQ(f.combined_pack_infos[0].start_version, 4);
  EXPECT_EQ(f.combined_pack_infos[0].end_version, 6);
  // The combined element has no version attribute, so the field keeps the default.
  EXPECT_EQ(f.combined_pack_infos[0].version, 0);
  EXPECT_STREQ(f.combined_pack_infos[0].sub_dir, "c4_6");
  EXPECT_EQ(f.combined_pack_infos[0].size, 300);
  ASSERT_EQ(f.level_pack_infos.size(), 3u);
  EXPECT_EQ(f.level_pack_infos[1].level, 20);
  EXPECT_STREQ(f.level_pack_infos[1].md5, "L20");

  // An expansion pack without "valid" is valid; one with valid="false" stays listed.
  ASSERT_EQ(f.obb_pack_infos.size(), 2u);
  EXPECT_TRUE(f.obb_pack_infos[0].valid);
  EXPECT_EQ(f.obb_pack_infos[0].id, 1);
  EXPECT_STREQ(f.obb_pack_infos[0].file, "main.obb");
  EXPECT_FALSE(f.obb_pack_infos[1].valid);
  EXPECT_EQ(f.obb_pack_infos[1].size, 66);
}

TEST(PackVersionFile, MissingAttributesTakeDefaultsAndLongTextIsCut) {
  // Overlong text is cut, not refused: 100 characters come back as 63 and 400 as 255.
  const std::string long_dir(100, 'd');
  const std::string long_file(400, 'f');
  // The root element's name is not checked; only the lists below it matter.
  PackVersionFile f = loaded("<Whatever><PackInfoList><PackInfo sub_dir=\"" + long_dir +
                             "\"/></PackInfoList><OBBPackList><OBBPack file=\"" + long_file +
                             "\"/></OBBPackList></Whatever>");
  EXPECT_EQ(f.max_version, 0);
  // This default is 1, unlike the other numbers, which fall back to 0.
  EXPECT_EQ(f.last_end_combined_version, 1);
  EXPECT_EQ(f.app_version, "0");
  EXPECT_EQ(f.app_md5, "");
  ASSERT_EQ(f.pack_infos.size(), 1u);
  EXPECT_EQ(f.pack_infos[0].version, 0);
  EXPECT_EQ(f.pack_infos[0].size, 0);
  EXPECT_EQ(std::string(f.pack_infos[0].sub_dir), std::string(63, 'd'));
  EXPECT_STREQ(f.pack_infos[0].md5, "");
  ASSERT_EQ(f.obb_pack_infos.size(), 1u);
  EXPECT_EQ(std::string(f.obb_pack_infos[0].file), std::string(255, 'f'));
  EXPECT_EQ(f.obb_pack_infos[0].id, 0);
  EXPECT_TRUE(f.obb_pack_infos[0].valid);
}

TEST(PackVersionFile, RejectsDocumentsThatAreNotPackFiles) {
  // What makes a document acceptable is a PackInfoList directly below the root; the other lists
  // cannot stand in for it. The binary case passes its length of 5 because its first byte is zero
  // and would end a C string at once.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not xml", "this is not xml at all"},
      {"binary", std::string("\x00\x01\xff<\xfe", 5)},
      {"unclosed", "<PackFile max_version=\"2\"><PackInfoList>"},
      {"declaration only", "<?xml version=\"1.0\"?>"},
      {"no PackInfoList",
       "<PackFile max_version=\"9\"><CombinedPackInfoList/><LevelPackInfoList/><OBBPackList/>"
       "</PackFile>"},
      {"PackInfoList nested too deep",
       "<PackFile><Other><PackInfoList/></Other></PackFile>"},
  };
  for (const auto& c : cases) {
    PackVersionFile f;
    EXPECT_FALSE(f.LoadFromData(c.text)) << c.name;
    // The overload with pointer and length has to agree with the string one.
    EXPECT_FALSE(f.LoadFromData(c.text.data(), c.text.size())) << c.name;
    EXPECT_TRUE(f.pack_infos.empty()) << c.name;
  }
}

TEST(PackVersionFile, FailedParseKeepsTheRootAttributesAlreadyTaken) {
  PackVersionFile f;
  // The attributes are taken before the missing PackInfoList is noticed. After a false result the
  // object may thus be partly changed, and should not be used as if it still held its former
  // state.
  EXPECT_FALSE(f.LoadFromData("<PackFile max_version=\"9\" app_version=\"3.1\"/>"));
  EXPECT_EQ(f.max_version, 9);
  EXPECT_EQ(f.app_version, "3.1");
}

TEST(PackVersionFile, LoadReadsFilesAndFailsOnMissingOnes) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::writeFile(dir.file("pack_version.xml"), kServerFile));
  ASSERT_TRUE(testsupport::writeFile(dir.file("empty.xml"), ""));
  PackVersionFile f;
  EXPECT_TRUE(f.Load(dir.file("pack_version.xml")));
  EXPECT_EQ(f.pack_infos.size(), 7u);
  EXPECT_FALSE(PackVersionFile().Load(dir.file("missing.xml")));
  EXPECT_FALSE(PackVersionFile().Load(dir.file("empty.xml")));
  // On Linux a directory can be opened for reading although reading from it fails, so a successful
  // open is not enough.
  EXPECT_FALSE(PackVersionFile().Load(dir.path()));  // a directory
}

TEST(PackVersionFile, LoadReadsARelativeNameFromTheAssets) {
  testsupport::TempDir assets;
  ASSERT_TRUE(testsupport::writeFile(assets.file("pack_version.xml"), kServerFile));
  engine::FileUtils* fu = engine::FileUtils::getInstance();
  // The resource root belongs to the shared FileUtils instance. It is put back at the end, or
  // later tests would resolve relative names below a directory that is gone with `assets`. The
  // checks in between are EXPECTs, so a failure still reaches that last line.
  const std::string saved = fu->getDefaultResourceRootPath();
  fu->setDefaultResourceRootPath(assets.path());
  PackVersionFile f;
  EXPECT_TRUE(f.Load("pack_version.xml"));
  EXPECT_EQ(f.max_version, 7);
  EXPECT_FALSE(PackVersionFile().Load("missing.xml"));
  fu->setDefaultResourceRootPath(saved);
}

TEST(PackVersionFile, LoadingAgainAppendsListsAndReplacesScalars) {
  PackVersionFile f = loaded(kServerFile);
  // Version 8 is new, so the lists grow from 7 to 8 entries without a duplicate. Attributes
  // missing from the second document fall back to their defaults and do not keep the first one's
  // values: app_size goes from 4096 to 0.
  ASSERT_TRUE(f.LoadFromData("<PackFile max_version=\"8\"><PackInfoList>"
                             "<PackInfo version=\"8\"/></PackInfoList></PackFile>"));
  EXPECT_EQ(f.pack_infos.size(), 8u);
  EXPECT_EQ(f.combined_pack_infos.size(), 1u);
  EXPECT_EQ(f.max_version, 8);
  EXPECT_EQ(f.app_size, 0);
  EXPECT_EQ(f.update_url, "");
}

TEST(PackVersionFile, SaveWritesOnlyWhatTheLocalCopyKeeps) {
  testsupport::TempDir dir;
  PackVersionFile f = loaded(kServerFile);
  ASSERT_TRUE(f.Save(dir.file("out.xml")));
  std::string text = testsupport::readFile(dir.file("out.xml"));
  EXPECT_EQ(text, f.SaveToText());
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
  // Pins the layout to four spaces for each level.
  EXPECT_NE(text.find("\n    <PackInfoList>\n        <PackInfo "), std::string::npos) << "not indented:\n" << text;
  // Lists in writing order, level packs never written.
  std::size_t a = text.find("<PackInfoList"), b = text.find("<CombinedPackInfoList"),
              c = text.find("<OBBPackList");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(text.find("LevelPack"), std::string::npos);
  // size="101" belongs to the first single pack. Only single packs lose their size here; the
  // combined pack keeps its 300, as the reload below shows.
  for (const char* gone : {"app_size", "app_md5", "update_url", "size=\"101\""})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;

  PackVersionFile back;
  ASSERT_TRUE(back.Load(dir.file("out.xml")));
  EXPECT_EQ(back.max_version, 7);
  EXPECT_EQ(back.last_end_combined_version, 6);
  EXPECT_EQ(back.pack_level, 3);
  EXPECT_EQ(back.app_version_code, 12);
  EXPECT_EQ(back.app_version, "1.2.0");
  EXPECT_EQ(back.install_time, "2026-01-02");
  // Fields left out of the local form come back as the loader's defaults, so a local copy cannot
  // be used to find the app's size, digest or address.
  EXPECT_EQ(back.app_size, 0);
  EXPECT_EQ(back.app_md5, "");
  EXPECT_EQ(back.update_url, "");
  EXPECT_TRUE(back.level_pack_infos.empty());
  ASSERT_EQ(back.pack_infos.size(), 7u);
  EXPECT_STREQ(back.pack_infos[6].md5, "M7");
  EXPECT_EQ(back.pack_infos[6].size, 0);
  ASSERT_EQ(back.combined_pack_infos.size(), 1u);
  EXPECT_EQ(back.combined_pack_infos[0].size, 300);
  EXPECT_STREQ(back.combined_pack_infos[0].md5, "C46");
  ASSERT_EQ(back.obb_pack_infos.size(), 2u);
  EXPECT_FALSE(back.obb_pack_infos[1].valid);
  EXPECT_STREQ(back.obb_pack_infos[1].file, "extra.obb");
  EXPECT_EQ(back.obb_pack_infos[1].id, 2);
}

// Recording a pack the local file already names appended a second entry, and a file with two
// entries for one version is refused when read: the next start lost the whole local file. Packs
// recorded out of order were also missed by the lookups until the next read.
TEST(PackVersionFile, RecordedPacksStaySortedAndOnePerVersion) {
  PackVersionFile f;
  update::PackInfo p{};
  // The order 3, 1, 3, 2 covers an insertion at the front, a repeat and an insertion in the
  // middle; the list must end up as 1, 2, 3.
  for (int version : {3, 1, 3, 2}) {
    p.version = version;
    f.AddDiffPack(update::DiffPackInfo(p));
  }
  update::LevelPackInfo level{};
  level.level = 2;
  f.AddDiffPack(update::DiffPackInfo(level));
  f.AddDiffPack(update::DiffPackInfo(level));
  ASSERT_EQ(f.pack_infos.size(), 3u);
  EXPECT_EQ(f.level_pack_infos.size(), 1u);
  EXPECT_EQ(f.pack_infos[0].version, 1);
  EXPECT_EQ(f.pack_infos[2].version, 3);
  update::PackInfo found{};
  // The lookup runs on the object as recorded, with no save and load in between that could sort
  // it.
  EXPECT_TRUE(f.GetPack(2, found));
  PackVersionFile back;
  // The loader refuses duplicate versions, so a successful load also proves that none were
  // written.
  EXPECT_TRUE(back.LoadFromData(f.SaveToText()));
  EXPECT_EQ(back.pack_infos.size(), 3u);
}

TEST(PackVersionFile, SavedEmptyFileStillHasThePackListAndNoExpansionList) {
  PackVersionFile f;
  std::string text = f.SaveToText();
  // The pack list is written even when empty because the loader refuses a document without it.
  EXPECT_NE(text.find("<PackInfoList"), std::string::npos);
  EXPECT_NE(text.find("<CombinedPackInfoList"), std::string::npos);
  EXPECT_EQ(text.find("OBBPackList"), std::string::npos);
  PackVersionFile back;
  EXPECT_TRUE(back.LoadFromData(text));
}

TEST(PackVersionFile, SaveFailsWhenTheFileCannotBeWritten) {
  testsupport::TempDir dir;
  PackVersionFile f;
  // Two different failures: the parent directory does not exist, and the target is itself a
  // directory.
  EXPECT_FALSE(f.Save(dir.file("no/such/dir/pack_version.xml")));
  EXPECT_FALSE(f.Save(dir.path()));
}

// Every field of a loaded file, for comparing two objects.
std::string describe(const PackVersionFile& f) {
  // A new field has to be added here as well, or the comparisons below cannot notice that it was
  // lost. The letter before each entry names its list, so an entry that moved to another list also
  // shows up.
  std::string s = std::to_string(f.max_version) + "|" + std::to_string(f.last_end_combined_version) +
                  "|" + std::to_string(f.pack_level) + "|" + std::to_string(f.app_version_code) +
                  "|" + std::to_string(f.app_size) + "|" + f.app_version + "|" + f.app_md5 + "|" +
                  f.install_time + "|" + f.update_url + "\n";
  for (const auto& p : f.pack_infos)
    s += "P " + std::to_string(p.version) + " " + p.sub_dir + " " + p.md5 + " " +
         std::to_string(p.size) + "\n";
  for (const auto& p : f.combined_pack_infos)
    s += "C " + std::to_string(p.start_version) + "-" + std::to_string(p.end_version) + " " +
         p.sub_dir + " " + p.md5 + " " + std::to_string(p.size) + "\n";
  for (const auto& p : f.level_pack_infos)
    s += "L " + std::to_string(p.level) + " " + p.sub_dir + " " + p.md5 + " " +
         std::to_string(p.size) + "\n";
  for (const auto& p : f.obb_pack_infos)
    s += "O " + std::to_string(p.id) + " " + p.file + " " + p.sub_dir + " " + p.md5 + " " +
         std::to_string(p.size) + (p.valid ? " valid" : " invalid") + "\n";
  return s;
}

TEST(PackVersionFile, ServerFormKeepsEveryFieldThroughASaveAndLoad) {
  testsupport::TempDir dir;
  PackVersionFile f = loaded(kServerFile);
  // The form is an argument of both Save and SaveToText; without it the local form is written.
  ASSERT_TRUE(f.Save(dir.file("server.xml"), PackVersionFile::kServerForm));
  const std::string text = testsupport::readFile(dir.file("server.xml"));
  EXPECT_EQ(text, f.SaveToText(PackVersionFile::kServerForm));
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
  // Lists in the order of the data model.
  const std::size_t a = text.find("<PackInfoList"), b = text.find("<CombinedPackInfoList"),
                    c = text.find("<LevelPackInfoList"), d = text.find("<OBBPackList");
  ASSERT_NE(d, std::string::npos) << text;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);

  PackVersionFile back;
  ASSERT_TRUE(back.Load(dir.file("server.xml")));
  EXPECT_EQ(describe(back), describe(f));
  // These are fields that the local form drops, checked by value as well as through describe.
  EXPECT_EQ(back.app_size, 4096);
  EXPECT_EQ(back.update_url, "http://example.invalid/app");
  EXPECT_EQ(back.pack_infos[6].size, 107);
  ASSERT_EQ(back.level_pack_infos.size(), 3u);

  // Written again, the document is the same text: one writer, one form.
  EXPECT_EQ(back.SaveToText(PackVersionFile::kServerForm), text);
  // The local form of the same object is still the cut-down one.
  EXPECT_EQ(f.SaveToText(), f.SaveToText(PackVersionFile::kLocalForm));
  EXPECT_EQ(f.SaveToText().find("LevelPack"), std::string::npos);
}

TEST(PackVersionFile, ServerFormOfAnEmptyFileLoadsBack) {
  PackVersionFile f;
  const std::string text = f.SaveToText(PackVersionFile::kServerForm);
  // Empty level and expansion lists are left out, which the loader accepts, unlike a missing pack
  // list.
  EXPECT_EQ(text.find("LevelPackInfoList"), std::string::npos);
  EXPECT_EQ(text.find("OBBPackList"), std::string::npos);
  PackVersionFile back;
  ASSERT_TRUE(back.LoadFromData(text));
  EXPECT_EQ(describe(back), describe(f));
}

// A save that ran out of room used to truncate the file it replaced, losing the recorded
// update state; the previous file must survive a failed save whole.
TEST(PackVersionFile, AFailedSaveLeavesThePreviousFileWhole) {
  testsupport::TempDir dir;
  const std::string path = dir.file("pack_version.xml");
  PackVersionFile small;
  small.max_version = 2;
  // Raises max_version from 2 to 3, the value expected from the surviving file at the end.
  small.AddNewPack();
  ASSERT_TRUE(small.Save(path));
  const std::string before = testsupport::readFile(path);

  PackVersionFile big = loaded(kServerFile);
  for (int i = 0; i < 200; ++i) big.AddNewPack();
  // The new text has to outgrow the old by much more than the 1024 bytes allowed below; otherwise
  // the save might fit and succeed.
  ASSERT_GT(big.SaveToText().size(), before.size() + 4096);

  // Writes past this size fail (EFBIG) instead of raising SIGXFSZ.
  struct sigaction ignore = {}, saved_action = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &saved_action), 0);
  rlimit saved_limit = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  rlimit limit = saved_limit;
  // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft one
  // again without privileges.
  limit.rlim_cur = before.size() + 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const bool saved = big.Save(path);
  // The limit and the signal action apply to the whole process, so both are restored before the
  // checks, whose own output might otherwise run into the limit.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  sigaction(SIGXFSZ, &saved_action, nullptr);

  EXPECT_FALSE(saved);
  EXPECT_EQ(testsupport::readFile(path), before);
  // A file of this name beside the target must not be left with content.
  EXPECT_FALSE(testsupport::readFile(path + ".building").size() > 0);
  PackVersionFile back;
  ASSERT_TRUE(back.Load(path));
  EXPECT_EQ(back.max_version, 3);
}

TEST(PackVersionFile, LookupsMatchExactly) {
  PackVersionFile f = loaded(kServerFile);
  PackInfo p;
  ASSERT_TRUE(f.GetLatestPack(p));
  EXPECT_EQ(p.version, 7);
  ASSERT_TRUE(f.GetPack(5, p));
  EXPECT_STREQ(p.md5, "M5");
  // 0 and 8 are the nearest versions outside the list of 1 to 7.
  EXPECT_FALSE(f.GetPack(0, p));
  EXPECT_FALSE(f.GetPack(8, p));

  CombinedPackInfo c;
  EXPECT_TRUE(f.GetCombinedPackWithStartVer(4, c));
  EXPECT_EQ(c.end_version, 6);
  // Version 5 lies inside the combined pack 4 to 6, but only the start version counts as a match.
  EXPECT_FALSE(f.GetCombinedPackWithStartVer(5, c));

  LevelPackInfo l;
  EXPECT_TRUE(f.GetLevelPack(20, l));
  EXPECT_STREQ(l.sub_dir, "l20");
  // 15 falls between two entries, where a binary search lands on 20 and must still compare the
  // key; 99 runs past the end of the list.
  EXPECT_FALSE(f.GetLevelPack(15, l));
  EXPECT_FALSE(f.GetLevelPack(99, l));

  std::vector<LevelPackInfo> above;
  // The bound is exclusive: level 10 itself is not returned, only 20 and 30.
  EXPECT_TRUE(f.GetDiffLevelPacks(10, above));
  ASSERT_EQ(above.size(), 2u);
  EXPECT_EQ(above[0].level, 20);
  EXPECT_EQ(above[1].level, 30);

  PackVersionFile none;
  EXPECT_FALSE(none.GetLatestPack(p));
  EXPECT_FALSE(none.GetPack(1, p));
}

TEST(PackVersionFile, DiffPacksPreferACombinedPack) {
  PackVersionFile f = loaded(kServerFile);
  std::vector<DiffPackInfo> packs;
  // At version 3 the next one needed is 4. A combined pack starts there and covers 4 to 6, so the
  // walk goes on at 7, which has only a single pack.
  ASSERT_TRUE(f.GetDiffPacks(3, packs));
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(typesAndVersions(packs), (V{{1, 4}, {0, 7}}));
  // base() gives the shared fields of whichever type the entry holds; here the size comes from the
  // combined pack.
  EXPECT_EQ(packs[0].base().size, 300);
  EXPECT_EQ(packs[0].combined.end_version, 6);
  EXPECT_STREQ(packs[1].base().md5, "M7");

  // Starting inside the combined range takes the singles.
  ASSERT_TRUE(f.GetDiffPacks(4, packs));
  EXPECT_EQ(typesAndVersions(packs), (V{{0, 5}, {0, 6}, {0, 7}}));
  // Singles 1 to 3 come first, then the combined pack takes over at 4.
  ASSERT_TRUE(f.GetDiffPacks(0, packs));
  EXPECT_EQ(typesAndVersions(packs), (V{{0, 1}, {0, 2}, {0, 3}, {1, 4}, {0, 7}}));
}

TEST(PackVersionFile, DiffPacksAreEmptyWhenUpToDate) {
  PackVersionFile f = loaded(kServerFile);
  // Starts with three entries so that the check below shows the vector being cleared even when the
  // result is false.
  std::vector<DiffPackInfo> packs(3);
  EXPECT_FALSE(f.GetDiffPacks(7, packs));
  EXPECT_TRUE(packs.empty());
  packs.resize(2);
  // A version above the newest pack also counts as up to date.
  EXPECT_FALSE(f.GetDiffPacks(9, packs));
  EXPECT_TRUE(packs.empty());
  EXPECT_FALSE(PackVersionFile().GetDiffPacks(0, packs));
}

TEST(PackVersionFile, DiffPacksSkipMissingVersions) {
  PackVersionFile f = loaded(
      "<PackFile><PackInfoList><PackInfo version=\"2\"/><PackInfo version=\"5\"/>"
      "<PackInfo version=\"9\"/></PackInfoList><CombinedPackInfoList>"
      "<CombinedPackInfo start_version=\"6\" end_version=\"8\"/></CombinedPackInfoList></PackFile>");
  std::vector<DiffPackInfo> packs;
  // From 1 the walk takes 2, passes over 3 and 4, takes 5, then the combined pack 6 to 8, and ends
  // with 9. The document gives no max_version, so the end of the walk comes from the newest single
  // pack and not from that attribute.
  ASSERT_TRUE(f.GetDiffPacks(1, packs));
  using V = std::vector<std::pair<int, int>>;
  EXPECT_EQ(typesAndVersions(packs), (V{{0, 2}, {0, 5}, {1, 6}, {0, 9}}));
}

// A server file whose combined pack ends before it starts sent the walk back to its start
// again and again, growing the list without end; one whose latest version is INT_MAX
// overflowed the counter.
TEST(PackVersionFile, DiffPacksEndOnHostileVersionNumbers) {
  PackVersionFile backwards = loaded(
      "<PackFile><PackInfoList><PackInfo version=\"3\"/><PackInfo version=\"6\"/></PackInfoList>"
      "<CombinedPackInfoList><CombinedPackInfo start_version=\"4\" end_version=\"2\"/>"
      "</CombinedPackInfoList></PackFile>");
  std::vector<DiffPackInfo> packs;
  ASSERT_TRUE(backwards.GetDiffPacks(0, packs));
  using V = std::vector<std::pair<int, int>>;
  // The pack from 4 to 2 is offered once, and the walk still moves forward past 4 to reach 6.
  EXPECT_EQ(typesAndVersions(packs), (V{{0, 3}, {1, 4}, {0, 6}}));

  PackVersionFile huge = loaded("<PackFile><PackInfoList><PackInfo version=\"1\"/>"
                                "<PackInfo version=\"2147483647\"/></PackInfoList></PackFile>");
  // The start may be negative. At the other end, going one past INT_MAX would overflow a signed
  // int, which is undefined behaviour, so the walk has to stop before that step.
  ASSERT_TRUE(huge.GetDiffPacks(-5, packs));
  EXPECT_EQ(typesAndVersions(packs), (V{{0, 1}, {0, INT_MAX}}));

  PackVersionFile to_the_end = loaded(
      "<PackFile><PackInfoList><PackInfo version=\"1\"/><PackInfo version=\"2147483647\"/>"
      "</PackInfoList><CombinedPackInfoList><CombinedPackInfo start_version=\"2\" "
      "end_version=\"2147483647\"/></CombinedPackInfoList></PackFile>");
  ASSERT_TRUE(to_the_end.GetDiffPacks(0, packs));
  // The combined pack already reaches INT_MAX, so the single pack of that version is not listed
  // again.
  EXPECT_EQ(typesAndVersions(packs), (V{{0, 1}, {1, 2}}));
}

// A pack list of 2 then 1 gave "already up to date" at version 0: the lookups binary-search
// the lists, which were kept in the server's order. They are sorted when read now.
TEST(PackVersionFile, PacksListedOutOfOrderAreStillOffered) {
  PackVersionFile f = loaded(
      "<PackFile><PackInfoList><PackInfo version=\"2\" sub_dir=\"2\"/>"
      "<PackInfo version=\"1\" sub_dir=\"1\"/></PackInfoList>"
      "<CombinedPackInfoList><CombinedPackInfo start_version=\"5\" end_version=\"6\"/>"
      "<CombinedPackInfo start_version=\"3\" end_version=\"4\"/></CombinedPackInfoList>"
      "<LevelPackInfoList><LevelPackInfo level=\"20\"/><LevelPackInfo level=\"10\"/>"
      "</LevelPackInfoList></PackFile>");
  std::vector<DiffPackInfo> packs;
  ASSERT_TRUE(f.GetDiffPacks(0, packs));
  using V = std::vector<std::pair<int, int>>;
  // The combined packs 3 to 4 and 5 to 6 are loaded but not offered, since the newest single pack
  // is 2 and the walk ends there.
  EXPECT_EQ(typesAndVersions(packs), (V{{0, 1}, {0, 2}}));
  // Writing to the list directly bypasses the sorting done by the loader and AddDiffPack. It works
  // here because 7 is greater than the versions already present.
  f.pack_infos.push_back(PackInfo{});
  f.pack_infos.back().version = 7;
  ASSERT_TRUE(f.GetDiffPacks(0, packs));
  // With 7 as the newest version the walk goes on past 2 and reaches both combined packs, in order
  // of their start versions.
  EXPECT_EQ(typesAndVersions(packs), (V{{0, 1}, {0, 2}, {1, 3}, {1, 5}, {0, 7}}));
  LevelPackInfo level;
  EXPECT_TRUE(f.GetLevelPack(10, level));
  EXPECT_TRUE(f.GetLevelPack(20, level));
}

// Two entries for one key leave it open which one the lookups find; versions and sizes past 32
// bits wrapped (99999999999 came back as 1215752191) and negative sizes were taken. Each makes
// the document unusable, as a parse error does.
TEST(PackVersionFile, AmbiguousListsAndNumbersThatDoNotFitAreRefused) {
  // The helper opens PackInfoList but does not close it, so every `lists` text has to contain the
  // closing tag, either after its packs or right at the start.
  const auto doc = [](const std::string& root, const std::string& lists) {
    return "<PackFile " + root + "><PackInfoList>" + lists + "</PackFile>";
  };
  // Cut to 32 bits, several of these would pass for ordinary values: 4294967296 becomes 0,
  // 4294967297 becomes 1, and -2147483649 becomes 2147483647. The range therefore has to be
  // checked before the value is narrowed.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"two packs of one version",
       doc("", "<PackInfo version=\"3\"/><PackInfo version=\"3\"/></PackInfoList>")},
      {"two combined packs of one start",
       doc("",
           "</PackInfoList><CombinedPackInfoList><CombinedPackInfo start_version=\"2\"/>"
           "<CombinedPackInfo start_version=\"2\" end_version=\"4\"/></CombinedPackInfoList>")},
      {"two level packs of one level",
       doc("",
           "</PackInfoList><LevelPackInfoList><LevelPackInfo level=\"5\"/>"
           "<LevelPackInfo level=\"5\"/></LevelPackInfoList>")},
      {"version past 32 bits", doc("", "<PackInfo version=\"99999999999\"/></PackInfoList>")},
      {"version below -2^31", doc("", "<PackInfo version=\"-2147483649\"/></PackInfoList>")},
      {"size past 32 bits",
       doc("", "<PackInfo version=\"1\" size=\"4294967296\"/></PackInfoList>")},
      {"negative size", doc("", "<PackInfo version=\"1\" size=\"-5\"/></PackInfoList>")},
      {"negative combined size",
       doc("",
           "</PackInfoList><CombinedPackInfoList><CombinedPackInfo start_version=\"1\" "
           "size=\"-1\"/></CombinedPackInfoList>")},
      {"expansion size past 32 bits",
       doc("",
           "</PackInfoList><OBBPackList><OBBPack file=\"a.obb\" size=\"5000000000\"/>"
           "</OBBPackList>")},
      {"max_version past 32 bits", doc("max_version=\"4294967297\"", "</PackInfoList>")},
      {"negative app_size", doc("app_size=\"-1\"", "</PackInfoList>")},
      {"huge hexadecimal", doc("", "<PackInfo version=\"0x1FFFFFFFF\"/></PackInfoList>")},
  };
  for (const auto& c : cases) {
    // A new object for each case, because a failed load can leave values behind.
    PackVersionFile f;
    EXPECT_FALSE(f.LoadFromData(c.text)) << c.name;
  }
  // The edges that do fit still load.
  PackVersionFile edges = loaded(doc("max_version=\"2147483647\" app_size=\"0\"",
                                     "<PackInfo version=\"-2147483648\" size=\"2147483647\"/>"
                                     "<PackInfo version=\"2147483647\" size=\" 0\"/>"
                                     "</PackInfoList>"));
  ASSERT_EQ(edges.pack_infos.size(), 2u);
  // A negative version is accepted as long as it fits, while a negative size is refused. The
  // second pack's size also shows that a leading space before a number is allowed.
  EXPECT_EQ(edges.pack_infos[0].version, INT_MIN);
  EXPECT_EQ(edges.pack_infos[0].size, INT_MAX);
  EXPECT_EQ(edges.max_version, INT_MAX);
}

TEST(PackVersionFile, AddDiffPackRaisesTheMatchingMark) {
  PackVersionFile f;
  // Both marks start above the first packs added, so the test can tell raising a mark from merely
  // overwriting it.
  f.max_version = 5;
  f.pack_level = 4;

  PackInfo single{};
  single.version = 3;
  // Version 3 is recorded, but the mark stays at 5; only the 6 added next moves it.
  f.AddDiffPack(DiffPackInfo(single));
  EXPECT_EQ(f.max_version, 5);
  single.version = 6;
  f.AddDiffPack(DiffPackInfo(single));
  EXPECT_EQ(f.max_version, 6);
  EXPECT_EQ(f.pack_infos.size(), 2u);

  CombinedPackInfo combined{};
  combined.start_version = 7;
  combined.end_version = 9;
  // A combined pack counts by its end: 7 to 9 moves both version marks to 9.
  f.AddDiffPack(DiffPackInfo(combined));
  EXPECT_EQ(f.max_version, 9);
  EXPECT_EQ(f.last_end_combined_version, 9);
  EXPECT_EQ(f.combined_pack_infos.size(), 1u);

  LevelPackInfo level{};
  level.level = 2;
  // Level 2 is below the mark of 4, so it is recorded without lowering it; level 12 then raises
  // it. Level packs leave max_version alone.
  f.AddDiffPack(DiffPackInfo(level));
  EXPECT_EQ(f.pack_level, 4);
  level.level = 12;
  f.AddDiffPack(DiffPackInfo(level));
  EXPECT_EQ(f.pack_level, 12);
  EXPECT_EQ(f.level_pack_infos.size(), 2u);

  OBBPackInfo obb{};
  obb.id = 1;
  // Expansion packs are not recorded through this call: the list stays empty and no mark moves.
  f.AddDiffPack(DiffPackInfo(obb));
  EXPECT_TRUE(f.obb_pack_infos.empty());
  EXPECT_EQ(f.max_version, 9);
}

TEST(PackVersionFile, AddNewPackAndRemoveLastAddPackUndoEachOther) {
  PackVersionFile f = loaded(kServerFile);
  // The new version is one above the newest, 7 + 1 = 8, and the directory name is that number as
  // text.
  PackInfo p = f.AddNewPack();
  EXPECT_EQ(p.version, 8);
  EXPECT_STREQ(p.sub_dir, "8");
  EXPECT_EQ(f.max_version, 8);
  PackInfo latest;
  ASSERT_TRUE(f.GetLatestPack(latest));
  EXPECT_EQ(latest.version, 8);
  // Takes the newest pack off the list and lowers max_version with it, so the two stay in step.
  f.RemoveLastAddPack();
  EXPECT_EQ(f.max_version, 7);
  ASSERT_TRUE(f.GetLatestPack(latest));
  EXPECT_EQ(latest.version, 7);

  PackVersionFile empty;
  empty.RemoveLastAddPack();  // nothing to drop; must not crash
  // max_version goes down by one from its initial 0 even though there was no pack to remove.
  EXPECT_EQ(empty.max_version, -1);
}

TEST(PackVersionFile, ParseXMLTakesAnyParsedDocument) {
  tinyxml2::XMLDocument doc;
  // The caller parses and owns the document; ParseXML only reads the tree, and the root's name is
  // again free.
  ASSERT_EQ(doc.Parse("<Root max_version=\"4\"><PackInfoList/></Root>"), tinyxml2::XML_SUCCESS);
  PackVersionFile f;
  EXPECT_TRUE(f.ParseXML(doc));
  EXPECT_EQ(f.max_version, 4);
  tinyxml2::XMLDocument empty;
  // A document that was never parsed has no root element, which must give false and not a null
  // access.
  EXPECT_FALSE(f.ParseXML(empty));
}

}  // namespace
}  // namespace update
