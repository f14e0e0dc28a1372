// A tenant's ID-card and contract files: copies in the managed folder, paths in the database.
#include "app/app.h"
#include "app/files.h"
#include "base/os.h"

namespace domus {
namespace {

// The filter shapes what the dialog offers; AddAttachments still tests each file's extension
// itself.
const FileFilter kAttachmentFilter{"支持的文件 (*.jpg;*.jpeg;*.png;*.pdf)", "*.jpg;*.jpeg;*.png;*.pdf"};

// Compares exact lower-case text with its dot, so callers pass the result of lowerExtension:
// ".JPG" as typed would not match.
bool acceptedExtension(const std::string& ext) {
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".pdf";
}

// Exists is worked out from the disk at each listing, so a file removed outside the program shows
// as missing the next time the list is read.
Result<std::vector<Attachment>> listWithExists(Store& store, int64_t tenantId) {
  auto list = store.ListAttachments(tenantId);
  if (!list) return list;
  for (auto& a : *list) a.Exists = isExistingFile(a.FilePath);
  return list;
}

}  // namespace

Result<std::vector<Attachment>> App::ListAttachments(const Caller& caller, int64_t tenantId) {
  return listWithExists(*caller.store, tenantId);
}

Result<std::vector<Attachment>> App::AddAttachments(const Caller& caller, int64_t tenantId,
                                                    const std::string& fileType) {
  if (fileType != "id_card" && fileType != "contract") return fail("附件类型不正确");
  auto tenant = caller.store->GetTenant(tenantId);
  if (!tenant || !*tenant) return fail("租客不存在");

  if (!ctx_) return fail(kNoDialog);
  auto chosen = ctx_->openFilesDialog("选择附件（身份证 / 合同）", kAttachmentFilter);
  if (!chosen) return std::unexpected(chosen.error());
  // An empty choice is not an error: the caller gets the present list, as after an upload.
  if (chosen->empty()) return listWithExists(*caller.store, tenantId);

  auto root = managedRoot();
  if (!root) return std::unexpected(root.error());
  // Each tenant has a folder of its own, so tenant 7's copies go to tenant_7 under the managed
  // root.
  const std::string folder = *root + "/tenant_" + std::to_string(tenantId);
  if (auto made = createDirectories(folder); !made) return fail("创建附件目录失败", made.error());

  // Files are handled one by one, copy first and row second. An error at the third file returns at
  // once and leaves the first two stored.
  for (const auto& path : *chosen) {
    os::FileInfo st;
    // Gone since it was chosen, a folder, or not a plain file at all (a device or pipe would never
    // end): skipped without a word.
    if (os::infoOf(path, st) != 0 || !st.regular) continue;
    const std::string name = baseName(path);
    if (st.size > kMaxAttachmentBytes) return fail("文件 " + name + " 超过 50MB，请压缩后再上传");
    if (!acceptedExtension(lowerExtension(name))) return fail("仅支持 jpg / jpeg / png / pdf 文件");

    auto copy = copyAsNewFile(path, folder, sanitizeFileName(name), nanosNow());
    if (!copy) return fail("复制附件失败", copy.error());
    // The row keeps the name as it was chosen, while *copy is the path of the copy made under the
    // sanitized name.
    auto id = caller.store->InsertAttachment(tenantId, name, *copy, fileType);
    if (!id) {
      // No copy without its row.
      os::remove(*copy);
      return std::unexpected(id.error());
    }
  }
  return listWithExists(*caller.store, tenantId);
}

Status App::OpenAttachment(const Caller& caller, int64_t id) {
  auto row = caller.store->GetAttachment(id);
  if (!row || !*row) return fail("附件记录不存在");
  const std::string& path = (*row)->FilePath;
  if (!isExistingFile(path)) return fail("文件已丢失：" + path);
  return openLocalFile(ctx_, path);
}

// The row is read before it is deleted because its path is needed afterwards. The file goes last,
// so a failed delete in the database leaves both row and file in place.
Status App::DeleteAttachment(const Caller& caller, int64_t id) {
  auto row = caller.store->GetAttachment(id);
  if (!row || !*row) return fail("附件记录不存在");
  if (auto ok = caller.store->DeleteAttachment(id); !ok) return ok;
  removeManagedFile((*row)->FilePath);
  return {};
}

}  // namespace domus
