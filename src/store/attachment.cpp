/*
 * Reads and writes the tenant_attachment rows. Both reads share one column list and one row
 * mapper, and the insert stamps created_at itself. Only rows are handled here: the file named by
 * file_path is neither opened, checked nor removed.
 */
#include "store/dates.h"
#include "store/store.h"

namespace domus {
namespace {

constexpr const char* kAttachmentColumns =
    "SELECT id, tenant_id, file_name, file_path, file_type, created_at FROM tenant_attachment ";

// Reads by position, so the order here must match kAttachmentColumns. Exists has no column behind
// it and starts as false whether or not the file is there.
Attachment readAttachment(const db::Stmt& s) {
  return Attachment{.ID = s.int64(0),
                    .TenantID = s.int64(1),
                    .FileName = s.text(2),
                    .FilePath = s.text(3),
                    .FileType = s.text(4),
                    .CreatedAt = s.text(5),
                    .Exists = false};
}

}  // namespace

Result<std::vector<Attachment>> Store::ListAttachments(int64_t tenantId) {
  auto l = lease();
  auto st = l.query(std::string(kAttachmentColumns) + "WHERE tenant_id=? ORDER BY id", tenantId);
  if (!st) return std::unexpected(st.error());
  return st->collect(readAttachment);
}

Result<int64_t> Store::InsertAttachment(int64_t tenantId, const std::string& fileName, const std::string& filePath,
                                        const std::string& fileType) {
  auto l = lease();
  auto ok = l.run(
      "INSERT INTO tenant_attachment(tenant_id, file_name, file_path, file_type, created_at) "
      "VALUES(?,?,?,?,?)",
      tenantId, fileName, filePath, fileType, dates::Now());
  if (!ok) return std::unexpected(ok.error());
  // Asked on the same lease as the insert, because the id belongs to that connection's last
  // insert.
  return l.lastInsertId();
}

Result<std::optional<Attachment>> Store::GetAttachment(int64_t id) {
  auto l = lease();
  auto st = l.query(std::string(kAttachmentColumns) + "WHERE id=?", id);
  if (!st) return std::unexpected(st.error());
  return st->first(readAttachment);
}

Status Store::DeleteAttachment(int64_t id) { return lease().run("DELETE FROM tenant_attachment WHERE id=?", id); }

}  // namespace domus
