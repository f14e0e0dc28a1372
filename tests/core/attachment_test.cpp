/*
 * Exercises the attachment methods against real files in a temporary folder and a real store, with
 * a scripted platform standing in for the file dialog and the system opener. A test writes source
 * files, queues the dialog's answer, runs a method, then compares three things that must agree:
 * the rows listed, the files on disk and the error text. The fixture signs in an administrator and
 * adds one tenant, whose id names the folder its copies go to. The answer has to be queued before
 * the call, because the dialog is opened inside it. Two plain tests cover the name helpers without
 * an app.
 */
#include <unistd.h>

#include <fstream>
#include <regex>

#include "app/files.h"
#include "app/json.h"
#include "support.h"

namespace domus {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;

// Compared as a whole with what the method answers, so any change to the app's wording must be
// made here too.
constexpr const char* kRefusedType = "仅支持 jpg / jpeg / png / pdf 文件";

// Binary mode keeps the bytes unchanged on Windows. A file that cannot be opened gives an empty
// string rather than a failure, so compare with non-empty content.
std::string slurp(const std::string& path) {
  std::ifstream in(testing::fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Attachments : public testing::AppFixture {
 protected:
  // The base class is built before platform_, so its constructor may keep this pointer but must
  // not call through it. Signing in comes first because adding and deleting attachments need an
  // administrator.
  Attachments() : AppFixture(&platform_) {
    signIn("房东", "admin");
    tenant_ = testing::addTenant(store(), testing::addHouse(store(), "A栋", "101"), "张三");
    // An output stream does not create missing folders, so without this every pick() would
    // silently write nothing.
    fs::create_directories(dir_ / "picked");
  }

  // A file to pick in the dialog, under the test's own folder.
  std::string pick(const std::string& name, const std::string& content = "content") {
    // Picking the same name twice overwrites the first file, so a test that needs two sources must
    // give them two names.
    std::string path = dir_ / ("picked/" + name);
    std::ofstream(testing::fsPath(path), std::ios::binary) << content;
    return path;
  }
  // A sparse file of the given size: no disk blocks behind it.
  std::string pickSized(const std::string& name, int64_t size) {
    std::string path = pick(name, "");
    // Grows the empty file to exactly this size; the added bytes read as zeros, so the file can
    // still be copied in full.
    fs::resize_file(testing::fsPath(path), static_cast<uintmax_t>(size));
    return path;
  }
  std::string root() const { return dir_ / "Domusfeld/attachments"; }
  // Builds the path the app is expected to use, for example attachments/tenant_1 for id 1. It
  // creates nothing, which lets a test check that the folder is absent.
  std::string folder() const { return root() + "/tenant_" + std::to_string(tenant_); }

  // Queues one dialog answer and makes the call that uses it. An empty list stands for a cancelled
  // dialog.
  Result<std::vector<Attachment>> add(std::vector<std::string> paths, const std::string& type = "id_card") {
    platform_.answer(std::move(paths));
    return methods_.run<&App::AddAttachments>(tenant_, type);
  }
  std::vector<Attachment> listed() { return methods_.run<&App::ListAttachments>(tenant_).value(); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& a : listed()) out.push_back(a.FileName);
    return out;
  }
  // Goes through the JSON entry point, so id 7 is sent as "[7]" and the argument reading is
  // covered as well. Success gives an empty string.
  std::string callError(const std::string& method, int64_t id) {
    return errorOf(methods_.call(method, "[" + std::to_string(id) + "]"));
  }
  // The error_code form turns a missing folder into a count of 0 instead of an exception. Entries
  // of any kind are counted, so a leftover partial copy would show up.
  size_t filesInFolder() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }

  testing::ScriptedPlatform platform_;
  int64_t tenant_ = 0;
};

// Replacement works per character, not per byte: three full-width marks of three bytes each give
// "___". Dots survive but separators do not, so "../x.pdf" becomes the plain name ".._x.pdf". An
// empty name gets a fixed word so that something follows the number in the stored name.
TEST(FileNames, SanitizeKeepsLettersDigitsDotDashUnderscoreAndIdeographs) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"scan.JPG", "scan.JPG"},
      {"合同 第1页(签字).pdf", "合同_第1页_签字_.pdf"},
      {"身份证_正面.jpg", "身份证_正面.jpg"},
      {"a-b_c.d", "a-b_c.d"},
      {"   ", "___"},
      {"（）：", "___"},                 // full-width punctuation, one "_" each
      {"\u4E00\u9FFF", "\u4E00\u9FFF"},  // both ends of the kept range
      {"\u3400\uF900", "__"},            // ideographs outside it
      {"caf\u00E9", "caf_"},
      {"😀.png", "_.png"},            // a four-byte character is one character
      {"a\xFF\xFE.pdf", "a__.pdf"},  // each invalid byte is one
      {"../x.pdf", ".._x.pdf"},
      {"a\\b.pdf", "a_b.pdf"},
      {"", "attachment"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeFileName(c.in), c.want) << c.in;
}

// Both kinds of slash split a path on every platform. The extension starts at the last dot of the
// last element, so the dot in "/a.b/noext" does not count. Only the extension is lower-cased; the
// base name keeps its case for display.
TEST(FileNames, LastElementAndExtension) {
  struct Case {
    std::string path, base, ext;
  } cases[] = {
      {"/home/u/scan.JPG", "scan.JPG", ".jpg"},
      {"C:\\Users\\u\\合同.PDF", "合同.PDF", ".pdf"},
      {"/a.b/noext", "noext", ""},
      {"/a/archive.tar.Gz", "archive.tar.Gz", ".gz"},
      {"/a/.png", ".png", ".png"},
      {"/a/name.", "name.", "."},
      {"plain", "plain", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(baseName(c.path), c.base) << c.path;
    EXPECT_EQ(lowerExtension(c.path), c.ext) << c.path;
  }
}

TEST_F(Attachments, AddCopiesRecordsAndListsEveryFile) {
  // Two calls with different types, so the second answer shows that earlier rows are included and
  // come first.
  ASSERT_TRUE(add({pick("正面.png", "png-bytes")}, "id_card"));
  auto after = add({pick("scan.JPG", "jpg-bytes"), pick("合同 第1页(签字).pdf", "pdf-bytes")}, "contract");
  ASSERT_TRUE(after) << errorOf(after);

  ASSERT_EQ(after->size(), 3u) << "the whole list, not only the new files";
  struct Want {
    std::string fileName, storedSuffix, type, content;
  } wants[] = {{"正面.png", "_正面.png", "id_card", "png-bytes"},
               {"scan.JPG", "_scan.JPG", "contract", "jpg-bytes"},
               {"合同 第1页(签字).pdf", "_合同_第1页_签字_.pdf", "contract", "pdf-bytes"}};
  // The leading number is what keeps copies with equal cleaned names apart; the part after the
  // underscore is the cleaned name.
  const std::regex stored("[0-9]{19}_.+");
  for (size_t i = 0; i < 3; ++i) {
    const Attachment& a = (*after)[i];
    // The row keeps the name as picked, spaces and brackets included, while the file on disk
    // carries the cleaned one.
    EXPECT_EQ(a.FileName, wants[i].fileName);
    EXPECT_EQ(a.FileType, wants[i].type);
    EXPECT_EQ(a.TenantID, tenant_);
    EXPECT_TRUE(a.Exists);
    EXPECT_EQ(os::pathText(testing::fsPath(a.FilePath).parent_path()), folder());
    std::string storedName = os::pathText(testing::fsPath(a.FilePath).filename());
    EXPECT_TRUE(std::regex_match(storedName, stored)) << storedName;
    EXPECT_TRUE(storedName.ends_with(wants[i].storedSuffix)) << storedName;
    EXPECT_EQ(slurp(a.FilePath), wants[i].content);
  }
  // The answer of the adding call must match a fresh listing byte for byte, so the page can use
  // either.
  EXPECT_EQ(json::text(*after), methods_.call("ListAttachments", "[" + std::to_string(tenant_) + "]").value());
  auto t = store().GetTenant(tenant_).value().value();
  // One id_card file from the first call and two contract files from the second: 1 + 2 = 3.
  EXPECT_EQ(t.AttachmentCount, 3);
  EXPECT_EQ(t.IDCardCount, 1);
  EXPECT_EQ(t.ContractCount, 2);

  auto asked = platform_.asked();
  // Three files came from two calls, and each call opened one dialog.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "选择附件（身份证 / 合同）");
  EXPECT_EQ(asked[0].filter.displayName, "支持的文件 (*.jpg;*.jpeg;*.png;*.pdf)");
  EXPECT_EQ(asked[0].filter.pattern, "*.jpg;*.jpeg;*.png;*.pdf");
}

TEST_F(Attachments, RefusalsBeforeTheDialogAndOnCancel) {
  ASSERT_TRUE(add({pick("a.pdf")}));
  // The type is checked before the tenant: 999 with "photo" gets the type error, and 999 reaches
  // the tenant check only with a valid type. Types match exactly, so upper case or a leading space
  // is refused.
  struct Case {
    int64_t tenant;
    std::string type, want;
  } cases[] = {
      {tenant_, "ID_CARD", "附件类型不正确"}, {tenant_, " contract", "附件类型不正确"}, {tenant_, "", "附件类型不正确"},
      {999, "photo", "附件类型不正确"},       {999, "contract", "租客不存在"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errorOf(methods_.run<&App::AddAttachments>(c.tenant, c.type)), c.want) << c.type;
  // The one dialog belongs to the successful add at the top.
  EXPECT_EQ(platform_.asked().size(), 1u) << "no dialog for a refused call";

  platform_.answerError("对话框出错");
  EXPECT_EQ(errorOf(methods_.run<&App::AddAttachments>(tenant_, "contract")), "对话框出错");
  auto cancelled = methods_.run<&App::AddAttachments>(tenant_, "contract");  // no answer scripted: cancelled
  ASSERT_TRUE(cancelled);
  // Cancelling is not an error: it answers the list as it stands, here the one file added earlier.
  EXPECT_EQ(cancelled->size(), 1u);
  EXPECT_EQ(cancelled->at(0).FileName, "a.pdf");
}

TEST_F(Attachments, CancellingCreatesNoFolder) {
  // The folder must not appear until there is something to copy into it.
  auto r = add({});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(Attachments, SizeBoundAndExtensionRule) {
  // The limit is inclusive: exactly kMaxAttachmentBytes is accepted and one byte more is refused.
  std::string exact = pickSized("exact.pdf", kMaxAttachmentBytes);
  std::string over = pickSized("大文件.pdf", kMaxAttachmentBytes + 1);
  std::string overBadType = pickSized("big.exe", kMaxAttachmentBytes + 1);
  struct Case {
    std::string path, want;
  } cases[] = {
      {over, "文件 大文件.pdf 超过 50MB，请压缩后再上传"},
      {overBadType, "文件 big.exe 超过 50MB，请压缩后再上传"},  // size is checked first
      {pick("note.txt"), kRefusedType},
      {pick("noext"), kRefusedType},
      {pick("scan.pdf.exe"), kRefusedType},
      {exact, ""},
      {pick("a.JPEG"), ""},
      {pick("b.Png"), ""},
  };
  // Each path goes in a call of its own, since a refusal would end the call for the paths behind
  // it.
  for (const auto& c : cases) EXPECT_EQ(errorOf(add({c.path})), c.want) << c.path;
  EXPECT_EQ(names(), (std::vector<std::string>{"exact.pdf", "a.JPEG", "b.Png"}));
  EXPECT_EQ(fs::file_size(listed().at(0).FilePath), static_cast<uintmax_t>(kMaxAttachmentBytes));
  // Three accepted files and three copies, so the five refusals left nothing on disk.
  EXPECT_EQ(filesInFolder(), 3u);
}

// A stop ends the call: files before it stay, files after it are not looked at.
TEST_F(Attachments, StopsAtTheFirstRefusedFile) {
  // This file would be accepted on its own, so its absence can only come from the stop at
  // second.doc.
  std::string third = pick("third.pdf");
  EXPECT_EQ(errorOf(add({pick("first.pdf"), pick("second.doc"), third})), kRefusedType);
  EXPECT_EQ(names(), std::vector<std::string>{"first.pdf"});
  EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(Attachments, VanishedFilesAndFoldersAreSkipped) {
  // One path points to nothing and the next to a folder with an accepted extension. Neither is a
  // refusal, so the call goes on to kept.png.
  std::string gone = pick("gone.pdf");
  fs::remove(gone);
  fs::create_directories(dir_ / "picked/folder.pdf");
  auto r = add({gone, dir_ / "picked/folder.pdf", pick("kept.png")});
  ASSERT_TRUE(r) << errorOf(r);
  EXPECT_EQ(names(), std::vector<std::string>{"kept.png"});
}

// Two files of one call whose stored names coincide never share one copy.
TEST_F(Attachments, CollidingStoredNamesStayApart) {
  // The copy helper is called directly here, not through AddAttachments, so the test makes the
  // folder itself.
  fs::create_directories(folder());
  // Both calls pass the same number and cleaned name. The second finds the name taken and moves on
  // by one, from ...789 to ...790, instead of overwriting.
  auto one = copyAsNewFile(pick("a b.pdf", "one"), folder(), "a_b.pdf", 1718000000123456789);
  auto two = copyAsNewFile(pick("a_b.pdf", "two"), folder(), "a_b.pdf", 1718000000123456789);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(*one, folder() + "/1718000000123456789_a_b.pdf");
  EXPECT_EQ(*two, folder() + "/1718000000123456790_a_b.pdf");
  EXPECT_EQ(slurp(*one), "one");
  EXPECT_EQ(slurp(*two), "two");

  // And through the method: both recorded, each with its own copy.
  auto r = add({pick("x y.pdf", "first"), pick("x_y.pdf", "second")});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_NE(r->at(0).FilePath, r->at(1).FilePath);
  EXPECT_EQ(slurp(r->at(0).FilePath), "first");
  EXPECT_EQ(slurp(r->at(1).FilePath), "second");
}

// A copy that fails half-way, or whose row cannot be written, leaves no file behind; the files
// recorded before it stay.
TEST_F(Attachments, FailedCopiesAndRowsLeaveNoOrphans) {
  DOMUS_LINUX_ONLY("a file that opens and then fails to read is a link to /proc/self/mem");
  // Opens as a plain empty file and fails on the first read.
  std::string unreadable = dir_ / "picked/unreadable.pdf";
  // The link reports size 0 and has an accepted extension, so it passes the checks and fails only
  // once copying has begun.
  ASSERT_TRUE(testing::makeSymlink("/proc/self/mem", unreadable));
  auto r = add({pick("ok.pdf"), unreadable});
  EXPECT_TRUE(errorOf(r).starts_with("复制附件失败: 读取源文件失败: ")) << errorOf(r);
  EXPECT_EQ(names(), std::vector<std::string>{"ok.pdf"});
  // Counts files, not rows: a partial copy of the unreadable file would make this 2.
  EXPECT_EQ(filesInFolder(), 1u);

  // The trigger lets the copy succeed and then makes the insert fail, which is the one way to
  // reach the clean-up after a finished copy. Its text comes back unchanged as the error.
  ASSERT_TRUE(store().lease().exec(
      "CREATE TRIGGER no_rows BEFORE INSERT ON tenant_attachment BEGIN SELECT RAISE(ABORT, '写入失败'); END"));
  EXPECT_EQ(errorOf(add({pick("row.pdf")})), "写入失败");
  EXPECT_EQ(names(), std::vector<std::string>{"ok.pdf"});
  EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(Attachments, MissingCopiesAreReportedOpenedAndDeleted) {
  auto r = add({pick("a.pdf"), pick("b.png")});
  ASSERT_TRUE(r);
  const Attachment a = r->at(0), b = r->at(1);
  // Removed behind the app's back: the row stays, and Exists is worked out anew on the next
  // listing.
  fs::remove(a.FilePath);

  auto now = listed();
  EXPECT_FALSE(now.at(0).Exists);
  EXPECT_TRUE(now.at(1).Exists);
  EXPECT_EQ(callError("OpenAttachment", a.ID), "文件已丢失：" + a.FilePath);
  EXPECT_EQ(callError("OpenAttachment", b.ID), "");
  // Only b reached the platform; the missing file was reported before any attempt to open it.
  EXPECT_EQ(platform_.opened(), std::vector<std::string>{b.FilePath});
  platform_.failOpening("打开文件失败: 无法启动 xdg-open");
  EXPECT_EQ(callError("OpenAttachment", b.ID), "打开文件失败: 无法启动 xdg-open");

  // A file already gone does not block deletion, otherwise its row could not be cleared.
  EXPECT_EQ(callError("DeleteAttachment", a.ID), "");
  EXPECT_EQ(callError("DeleteAttachment", b.ID), "");
  EXPECT_FALSE(fs::exists(b.FilePath));
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(fs::is_directory(folder())) << "the tenant's folder stays";
  EXPECT_EQ(callError("DeleteAttachment", a.ID), "附件记录不存在");
  EXPECT_EQ(callError("OpenAttachment", a.ID), "附件记录不存在");
}

// Rows whose paths lead out of the managed folder lose their row on delete but never their file.
TEST_F(Attachments, RemovalStaysInsideTheManagedFolder) {
  fs::create_directories(folder());
  fs::create_directories(dir_ / "Domusfeld/Attachments/tenant_1");
  fs::create_directories(dir_ / "Domusfeld/attachments-old");
  std::string outside = pick("outside.pdf");
  std::string sibling = dir_ / "Domusfeld/Attachments/tenant_1/x.pdf";
  std::string prefixTwin = dir_ / "Domusfeld/attachments-old/x.pdf";
  std::ofstream(testing::fsPath(sibling)) << "x";
  std::ofstream(testing::fsPath(prefixTwin)) << "x";
  std::string link = folder() + "/link.pdf";
  std::string linkedFolder = root() + "/escape";
  // Both links are needed: if either cannot be made, the cases through links are skipped and the
  // rest still run.
  const bool links = testing::makeSymlink(outside, link) && testing::makeSymlink(dir_ / "picked", linkedFolder);
  if (!links) std::printf("skipped the cases through links: this user cannot make symbolic links here\n");
  std::string inside = folder() + "/1_inside.pdf";
  std::ofstream(testing::fsPath(inside)) << "x";

  struct Case {
    std::string stored, file;  // the path in the row, the file that must survive
    // What isBelow answers for the stored path. The tenant's folder is the one case that is below
    // and must still survive, so being below is not enough for removal.
    bool below;
    bool throughLink = false;
  } cases[] = {
      {folder() + "/../../domusfeld.db", dbPath(), false},  // ".." back out to the database
      {root() + "/./tenant_1/../../domusfeld.db", dbPath(), false},
      {outside, outside, false},                              // plainly elsewhere
      {link, outside, false, true},                           // a link inside pointing out
      {linkedFolder + "/outside.pdf", outside, false, true},  // through a linked folder
      {prefixTwin, prefixTwin, false},                        // a name that only starts like the root
      {root(), root(), false},                                // the root itself
      {folder(), folder(), true},                             // below, but a folder is never removed
#ifndef _WIN32
      {sibling, sibling, false},  // a differently-cased sibling is another folder
#endif
  };
#ifdef _WIN32
  // Windows takes the differently-cased sibling for the managed folder itself.
  EXPECT_TRUE(isBelow(root(), sibling));
#endif
  // The rows are inserted directly because the adding method stores copies under the managed
  // folder and could not produce such paths. For the first case, two ".." steps climb from the
  // tenant's folder over attachments to the folder holding the database.
  for (const auto& c : cases) {
    if (c.throughLink && !links) continue;
    int64_t id = store().InsertAttachment(tenant_, "x.pdf", c.stored, "contract").value();
    EXPECT_EQ(callError("DeleteAttachment", id), "") << c.stored;
    EXPECT_FALSE(store().GetAttachment(id).value()) << c.stored;
    EXPECT_TRUE(fs::exists(c.file)) << c.stored;
    EXPECT_EQ(isBelow(root(), c.stored), c.below) << c.stored;
  }

  // A relative path is taken from the working folder, and cleaned.
  const fs::path cwd = fs::current_path();
  // The working folder belongs to the whole process, so it is put back below. The checks in
  // between are EXPECT, not ASSERT, so a failure still reaches that line.
  fs::current_path(folder());
  EXPECT_TRUE(isBelow(root(), "1_inside.pdf"));
  EXPECT_FALSE(isBelow(root(), "../../domusfeld.db"));
  fs::current_path(cwd);

  // The counterpart to the cases above: an untidy path that does stay inside must lose its file.
  int64_t id = store()
                   .InsertAttachment(tenant_, "x.pdf",
                                     root() + "//tenant_" + std::to_string(tenant_) + "/./1_inside.pdf", "contract")
                   .value();
  EXPECT_EQ(callError("DeleteAttachment", id), "");
  EXPECT_FALSE(fs::exists(inside)) << "a doubled separator and '.' are cleaned";
}

TEST_F(Attachments, DeletingTheTenantRemovesItsManagedFilesOnly) {
  auto r = add({pick("a.pdf"), pick("b.pdf")});
  ASSERT_TRUE(r);
  std::string outside = pick("outside.pdf");
  // A row added directly, so the tenant owns two managed copies and one file the app did not make.
  ASSERT_TRUE(store().InsertAttachment(tenant_, "outside.pdf", outside, "contract"));
  EXPECT_EQ(callError("DeleteTenant", tenant_), "");
  EXPECT_FALSE(fs::exists(r->at(0).FilePath));
  EXPECT_FALSE(fs::exists(r->at(1).FilePath));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_TRUE(listed().empty());
}

TEST_F(Attachments, OrdinaryUsersListAndOpenOnly) {
  auto r = add({pick("a.pdf")});
  ASSERT_TRUE(r);
  int64_t id = r->at(0).ID;
  signIn("租务员", "user");
  EXPECT_EQ(callError("ListAttachments", tenant_), "");
  EXPECT_EQ(callError("OpenAttachment", id), "");
  // The type is invalid as well, yet the guard's text is the answer, so the guard runs before the
  // arguments are checked.
  EXPECT_EQ(errorOf(methods_.call("AddAttachments", "[" + std::to_string(tenant_) + R"(,"ID_CARD"])")),
            "无权限操作，请使用管理员账号");
  EXPECT_EQ(callError("DeleteAttachment", id), "无权限操作，请使用管理员账号");
  // Still the one dialog from the administrator's add.
  EXPECT_EQ(platform_.asked().size(), 1u);
  EXPECT_EQ(listed().size(), 1u);
  (void)methods_.run<&App::Logout>();
  EXPECT_EQ(callError("ListAttachments", tenant_), "请先登录");
  EXPECT_EQ(callError("OpenAttachment", id), "请先登录");
}

TEST_F(Attachments, ListingAnUnknownTenantGivesAnEmptyArray) {
  // Unlike adding, listing does not report an unknown tenant; the page gets an array it can loop
  // over.
  EXPECT_EQ(methods_.call("ListAttachments", "[999]").value(), "[]");
}

}  // namespace
}  // namespace domus
