/*
 * Turns the program's records into JSON text and parsed JSON back into records, both driven by one
 * compile-time list of keys and member pointers per record. On the way out, text starts an empty
 * string and write appends to it, going down through lists, optionals and nested records; a record
 * of scalars alone is sized by detail::bound and filled by detail::put in one pass. On the way in,
 * decode resets its target, looks up each listed key and hands the first refusal back as a Status.
 * The overloads find one another by type, so the order of their declarations matters. Apart from
 * constants, the size estimate kept for lists is the one thing that outlasts a call.
 */
#pragma once
// Records ⇄ JSON in one place. Each record lists its keys once (Fields<T>), in the record's order;
// encoding writes every key, decoding reads key by key: a missing key or null leaves the zero value,
// unknown keys are ignored, a value of the wrong JSON type is refused.
#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "store/records.h"

namespace domus::json {

using Json = nlohmann::ordered_json;

// The message of a refusal by the record and list forms of decode. It doesn't say which key was
// refused, and a refusal deep inside a nested record comes back up with its text unchanged.
inline constexpr const char* kBadArgument = "参数格式不正确";

// One entry of a record's list. R and T are both deduced from the member pointer, so Field{"id",
// &User::ID} needs no types spelled out, and the T found here is what later picks the overload of
// write, decode, bound or put.
template <class R, class T>
struct Field {
  // A view and not a copy: it has to point at text that lives as long as the program, as the
  // string literals below do. The characters go into the output as they are, so a key must hold no
  // quote, backslash or control character.
  std::string_view key;  // its length known, so writing a key costs no scan
  // A pointer to member, applied as record.*member to read a value and out.*member to fill one.
  // One list can therefore serve both directions.
  T R::*member;
};

// The general template has no body on purpose: for a type without a specialisation Fields<T>::list
// doesn't exist, and that is how Record tells records from other types. A specialisation has to
// stand before the first use that asks whether its type is a Record, since the answer for a type
// may not change within a program.
template <class T>
struct Fields;  // specialised per record below: static constexpr auto list = std::tuple{...};

// Keeps the record overloads of write and decode away from strings, numbers and lists. A struct
// that has no list fails to compile when it is written or decoded, instead of being written as
// something else.
template <class T>
concept Record = requires {
  Fields<T>::list;
};

// User's password hash is left out: it never crosses to the page.
template <>
struct Fields<User> {
  // A member that isn't listed is left out both ways: write never names it, and decode leaves it
  // as User{} makes it. Storing a decoded User whole over an existing one would therefore lose
  // what the list omits.
  static constexpr auto list =
      std::tuple{Field{"id", &User::ID}, Field{"username", &User::Username}, Field{"role", &User::Role},
                 Field{"isDisabled", &User::IsDisabled}, Field{"createdAt", &User::CreatedAt}};
};

// Shares id, username and role with User under the same keys, but carries isAdmin in place of
// isDisabled and createdAt. Each record has its own list, so a key renamed in one keeps its old
// name in the other.
template <>
struct Fields<SessionUser> {
  static constexpr auto list = std::tuple{Field{"id", &SessionUser::ID}, Field{"username", &SessionUser::Username},
                                          Field{"role", &SessionUser::Role}, Field{"isAdmin", &SessionUser::IsAdmin}};
};

// &House::Deposit names a member of House, not the record type Deposit, which has a list of its
// own further down. The order of entries is the order of the JSON text; decode finds keys by name
// and doesn't depend on it.
template <>
struct Fields<House> {
  static constexpr auto list = std::tuple{Field{"id", &House::ID},
                                          Field{"buildingName", &House::BuildingName},
                                          Field{"roomNo", &House::RoomNo},
                                          Field{"roomType", &House::RoomType},
                                          Field{"area", &House::Area},
                                          Field{"rentPrice", &House::RentPrice},
                                          Field{"deposit", &House::Deposit},
                                          Field{"status", &House::Status},
                                          Field{"remark", &House::Remark},
                                          Field{"createdAt", &House::CreatedAt},
                                          Field{"tenantId", &House::TenantID},
                                          Field{"tenantName", &House::TenantName}};
};

template <>
struct Fields<Repair> {
  static constexpr auto list = std::tuple{Field{"id", &Repair::ID},
                                          Field{"houseId", &Repair::HouseID},
                                          Field{"content", &Repair::Content},
                                          Field{"cost", &Repair::Cost},
                                          Field{"status", &Repair::Status},
                                          Field{"createUser", &Repair::CreateUser},
                                          Field{"createdAt", &Repair::CreatedAt},
                                          Field{"houseName", &Repair::HouseName}};
};

template <>
struct Fields<Finance> {
  static constexpr auto list = std::tuple{Field{"id", &Finance::ID},         Field{"type", &Finance::Type},
                                          Field{"amount", &Finance::Amount}, Field{"subject", &Finance::Subject},
                                          Field{"remark", &Finance::Remark}, Field{"createdAt", &Finance::CreatedAt}};
};

template <>
struct Fields<Reminder> {
  static constexpr auto list =
      std::tuple{Field{"billId", &Reminder::BillID},         Field{"houseName", &Reminder::HouseName},
                 Field{"tenantName", &Reminder::TenantName}, Field{"billMonth", &Reminder::BillMonth},
                 Field{"totalFee", &Reminder::TotalFee},     Field{"dueDate", &Reminder::DueDate},
                 Field{"status", &Reminder::Status},         Field{"days", &Reminder::Days}};
};

// Close to Reminder but not interchangeable with it: the entry is identified by tenantId instead
// of billId, and its date goes by expireDate instead of dueDate. houseName, tenantName and days
// are spelled alike in both.
template <>
struct Fields<ContractReminder> {
  static constexpr auto list =
      std::tuple{Field{"tenantId", &ContractReminder::TenantID}, Field{"houseName", &ContractReminder::HouseName},
                 Field{"tenantName", &ContractReminder::TenantName}, Field{"expireDate", &ContractReminder::ExpireDate},
                 Field{"days", &ContractReminder::Days}};
};

// These four keys recur in Dashboard with the same spelling, so code on the page that reads them
// from either answer depends on both lists. A member that is itself a list or a record makes
// Keys::flat false for the record holding it, which is then written piece by piece.
template <>
struct Fields<ReminderBundle> {
  static constexpr auto list =
      std::tuple{Field{"upcoming", &ReminderBundle::Upcoming}, Field{"overdue", &ReminderBundle::Overdue},
                 Field{"contractExpiring", &ReminderBundle::ContractExpiring},
                 Field{"reminderDays", &ReminderBundle::ReminderDays}};
};

template <>
struct Fields<DashboardStats> {
  static constexpr auto list = std::tuple{Field{"totalHouses", &DashboardStats::TotalHouses},
                                          Field{"vacant", &DashboardStats::Vacant},
                                          Field{"rented", &DashboardStats::Rented},
                                          Field{"repairing", &DashboardStats::Repairing},
                                          Field{"arrearsCount", &DashboardStats::ArrearsCount},
                                          Field{"arrearsAmount", &DashboardStats::ArrearsAmount},
                                          Field{"upcomingCount", &DashboardStats::UpcomingCount},
                                          Field{"upcomingAmount", &DashboardStats::UpcomingAmount},
                                          Field{"tenantCount", &DashboardStats::TenantCount}};
};

template <>
struct Fields<Dashboard> {
  static constexpr auto list = std::tuple{Field{"today", &Dashboard::Today},
                                          Field{"stats", &Dashboard::Stats},
                                          Field{"upcoming", &Dashboard::Upcoming},
                                          Field{"overdue", &Dashboard::Overdue},
                                          Field{"contractExpiring", &Dashboard::ContractExpiring},
                                          Field{"monthIncome", &Dashboard::MonthIncome},
                                          Field{"monthOutcome", &Dashboard::MonthOutcome},
                                          Field{"monthNet", &Dashboard::MonthNet},
                                          Field{"reminderDays", &Dashboard::ReminderDays}};
};

// decode starts from Config{}, not from the settings in force: an object that has just
// rentReminderDays comes back with lastBackupPath at its default. To change one setting, either
// send both keys or merge the result by hand.
template <>
struct Fields<Config> {
  static constexpr auto list = std::tuple{Field{"rentReminderDays", &Config::RentReminderDays},
                                          Field{"lastBackupPath", &Config::LastBackupPath}};
};

// A new member of the record stays unseen by the page until it gets an entry here, and nothing in
// the build complains about its absence. A removed or renamed member does stop the build, because
// its pointer no longer exists.
template <>
struct Fields<Tenant> {
  static constexpr auto list = std::tuple{Field{"id", &Tenant::ID},
                                          Field{"houseId", &Tenant::HouseID},
                                          Field{"name", &Tenant::Name},
                                          Field{"phone", &Tenant::Phone},
                                          Field{"idCard", &Tenant::IDCard},
                                          Field{"checkinDate", &Tenant::CheckinDate},
                                          Field{"expireDate", &Tenant::ExpireDate},
                                          Field{"payCycle", &Tenant::PayCycle},
                                          Field{"createdAt", &Tenant::CreatedAt},
                                          Field{"houseName", &Tenant::HouseName},
                                          Field{"deposit", &Tenant::Deposit},
                                          Field{"attachmentCount", &Tenant::AttachmentCount},
                                          Field{"idCardCount", &Tenant::IDCardCount},
                                          Field{"contractCount", &Tenant::ContractCount}};
};

template <>
struct Fields<Attachment> {
  static constexpr auto list = std::tuple{Field{"id", &Attachment::ID},
                                          Field{"tenantId", &Attachment::TenantID},
                                          Field{"fileName", &Attachment::FileName},
                                          Field{"filePath", &Attachment::FilePath},
                                          Field{"fileType", &Attachment::FileType},
                                          Field{"createdAt", &Attachment::CreatedAt},
                                          Field{"exists", &Attachment::Exists}};
};

// The five fee keys, rentFee, waterFee, elecFee, otherFee and totalFee, are spelled the same in
// ArchivedBill and Receipt. decode does no arithmetic: a totalFee that doesn't match its parts is
// taken as it was sent, and any check is the caller's.
template <>
struct Fields<Bill> {
  static constexpr auto list = std::tuple{Field{"id", &Bill::ID},
                                          Field{"tenantId", &Bill::TenantID},
                                          Field{"billMonth", &Bill::BillMonth},
                                          Field{"rentFee", &Bill::RentFee},
                                          Field{"waterFee", &Bill::WaterFee},
                                          Field{"elecFee", &Bill::ElecFee},
                                          Field{"otherFee", &Bill::OtherFee},
                                          Field{"totalFee", &Bill::TotalFee},
                                          Field{"isPaid", &Bill::IsPaid},
                                          Field{"paidTime", &Bill::PaidTime},
                                          Field{"dueDate", &Bill::DueDate},
                                          Field{"createdAt", &Bill::CreatedAt},
                                          Field{"houseName", &Bill::HouseName},
                                          Field{"tenantName", &Bill::TenantName},
                                          Field{"phone", &Bill::Phone},
                                          Field{"status", &Bill::Status},
                                          Field{"daysOverdue", &Bill::DaysOverdue},
                                          Field{"daysToDue", &Bill::DaysToDue}};
};

// When decoded, null and an empty object both give BillFilter{} without a refusal. A key left out
// can't be told from one sent with the default value.
template <>
struct Fields<BillFilter> {
  static constexpr auto list = std::tuple{Field{"month", &BillFilter::Month}, Field{"status", &BillFilter::Status},
                                          Field{"keyword", &BillFilter::Keyword}};
};

// ---- Spreadsheet import ----

template <>
struct Fields<ImportSheetInfo> {
  // The key is index here, while ImportOptions has its own under sheetIndex; a value carried from
  // one to the other needs the new name, because decode would pass over an unknown index in
  // silence.
  static constexpr auto list =
      std::tuple{Field{"index", &ImportSheetInfo::Index}, Field{"name", &ImportSheetInfo::Name},
                 Field{"rowCount", &ImportSheetInfo::RowCount}, Field{"columnCount", &ImportSheetInfo::ColumnCount}};
};

template <>
struct Fields<ImportWorkbook> {
  static constexpr auto list =
      std::tuple{Field{"token", &ImportWorkbook::Token}, Field{"fileName", &ImportWorkbook::FileName},
                 Field{"sheets", &ImportWorkbook::Sheets}};
};

template <>
struct Fields<ImportHeader> {
  static constexpr auto list = std::tuple{Field{"column", &ImportHeader::Column},
                                          Field{"letter", &ImportHeader::Letter}, Field{"text", &ImportHeader::Text}};
};

// The values are held under the names of the imported fields, and houseName stands beside
// buildingName and roomNo. A key missing from a decoded mapping gets the default of that member of
// ImportMapping, so a changed default there changes what an incomplete mapping means.
template <>
struct Fields<ImportMapping> {
  static constexpr auto list = std::tuple{Field{"buildingName", &ImportMapping::BuildingName},
                                          Field{"roomNo", &ImportMapping::RoomNo},
                                          Field{"houseName", &ImportMapping::HouseName},
                                          Field{"roomType", &ImportMapping::RoomType},
                                          Field{"area", &ImportMapping::Area},
                                          Field{"rentPrice", &ImportMapping::RentPrice},
                                          Field{"deposit", &ImportMapping::Deposit},
                                          Field{"status", &ImportMapping::Status},
                                          Field{"remark", &ImportMapping::Remark},
                                          Field{"name", &ImportMapping::Name},
                                          Field{"phone", &ImportMapping::Phone},
                                          Field{"idCard", &ImportMapping::IDCard},
                                          Field{"checkinDate", &ImportMapping::CheckinDate},
                                          Field{"expireDate", &ImportMapping::ExpireDate},
                                          Field{"payCycle", &ImportMapping::PayCycle}};
};

template <>
struct Fields<ImportSheet> {
  static constexpr auto list = std::tuple{
      Field{"headerRow", &ImportSheet::HeaderRow}, Field{"headers", &ImportSheet::Headers},
      Field{"sampleRows", &ImportSheet::SampleRows}, Field{"suggestedMapping", &ImportSheet::SuggestedMapping}};
};

// headerRow has the same spelling as in ImportSheet, but the mapping goes by mapping here and by
// suggestedMapping there.
template <>
struct Fields<ImportOptions> {
  static constexpr auto list =
      std::tuple{Field{"sheetIndex", &ImportOptions::SheetIndex}, Field{"headerRow", &ImportOptions::HeaderRow},
                 Field{"mapping", &ImportOptions::Mapping}, Field{"defaultBuilding", &ImportOptions::DefaultBuilding}};
};

// A narrower set than ImportMapping: each of these six keys also exists there, while the others,
// such as rentPrice or idCard, don't appear among the values of a row.
template <>
struct Fields<ImportValues> {
  static constexpr auto list = std::tuple{Field{"buildingName", &ImportValues::BuildingName},
                                          Field{"roomNo", &ImportValues::RoomNo},
                                          Field{"name", &ImportValues::Name},
                                          Field{"phone", &ImportValues::Phone},
                                          Field{"checkinDate", &ImportValues::CheckinDate},
                                          Field{"expireDate", &ImportValues::ExpireDate}};
};

template <>
struct Fields<ImportRow> {
  static constexpr auto list = std::tuple{Field{"rowNo", &ImportRow::RowNo}, Field{"values", &ImportRow::Values},
                                          Field{"action", &ImportRow::Action}, Field{"result", &ImportRow::Result},
                                          Field{"messages", &ImportRow::Messages}};
};

// Counts of what would be created go by newHouses and newTenants here, and by housesCreated and
// tenantsCreated in ImportResult. The page can't read both answers with the same keys.
template <>
struct Fields<ImportPreview> {
  static constexpr auto list = std::tuple{Field{"rows", &ImportPreview::Rows},
                                          Field{"okCount", &ImportPreview::OkCount},
                                          Field{"errorCount", &ImportPreview::ErrorCount},
                                          Field{"noticeCount", &ImportPreview::NoticeCount},
                                          Field{"newHouses", &ImportPreview::NewHouses},
                                          Field{"newTenants", &ImportPreview::NewTenants}};
};

template <>
struct Fields<ImportResult> {
  static constexpr auto list = std::tuple{
      Field{"housesCreated", &ImportResult::HousesCreated}, Field{"tenantsCreated", &ImportResult::TenantsCreated},
      Field{"skipped", &ImportResult::Skipped}, Field{"backupPath", &ImportResult::BackupPath}};
};

// Meter billing.
template <>
struct Fields<MeterSettings> {
  static constexpr auto list =
      std::tuple{Field{"waterPrice", &MeterSettings::WaterPrice}, Field{"elecPrice", &MeterSettings::ElecPrice}};
};

// Each meter has three keys around its price: waterPriceOwn, waterPrice and effectiveWaterPrice,
// and the same for elec. They are written independently, with nothing here deriving one from
// another, so whoever fills the record has to keep them consistent.
template <>
struct Fields<HouseMeter> {
  static constexpr auto list = std::tuple{Field{"houseId", &HouseMeter::HouseID},
                                          Field{"houseName", &HouseMeter::HouseName},
                                          Field{"tenantId", &HouseMeter::TenantID},
                                          Field{"tenantName", &HouseMeter::TenantName},
                                          Field{"waterMetered", &HouseMeter::WaterMetered},
                                          Field{"elecMetered", &HouseMeter::ElecMetered},
                                          Field{"waterPriceOwn", &HouseMeter::WaterPriceOwn},
                                          Field{"waterPrice", &HouseMeter::WaterPrice},
                                          Field{"elecPriceOwn", &HouseMeter::ElecPriceOwn},
                                          Field{"elecPrice", &HouseMeter::ElecPrice},
                                          Field{"effectiveWaterPrice", &HouseMeter::EffectiveWaterPrice},
                                          Field{"effectiveElecPrice", &HouseMeter::EffectiveElecPrice},
                                          Field{"lastReadingDate", &HouseMeter::LastReadingDate},
                                          Field{"lastWater", &HouseMeter::LastWater},
                                          Field{"lastElec", &HouseMeter::LastElec}};
};

// waterUsage, elecUsage, waterReset and elecReset appear in BillMeter under the same keys, but the
// reading's own number is id here and readingId there. As with other records there are no
// read-only keys: a decoded object that carries frozen or waterUsage sets those members.
template <>
struct Fields<MeterReading> {
  static constexpr auto list = std::tuple{Field{"id", &MeterReading::ID},
                                          Field{"houseId", &MeterReading::HouseID},
                                          Field{"houseName", &MeterReading::HouseName},
                                          Field{"readingDate", &MeterReading::ReadingDate},
                                          Field{"billMonth", &MeterReading::BillMonth},
                                          Field{"kind", &MeterReading::Kind},
                                          Field{"waterReading", &MeterReading::WaterReading},
                                          Field{"elecReading", &MeterReading::ElecReading},
                                          Field{"waterReset", &MeterReading::WaterReset},
                                          Field{"waterOldFinal", &MeterReading::WaterOldFinal},
                                          Field{"waterNewStart", &MeterReading::WaterNewStart},
                                          Field{"elecReset", &MeterReading::ElecReset},
                                          Field{"elecOldFinal", &MeterReading::ElecOldFinal},
                                          Field{"elecNewStart", &MeterReading::ElecNewStart},
                                          Field{"remark", &MeterReading::Remark},
                                          Field{"createdAt", &MeterReading::CreatedAt},
                                          Field{"createdBy", &MeterReading::CreatedBy},
                                          Field{"waterUsage", &MeterReading::WaterUsage},
                                          Field{"elecUsage", &MeterReading::ElecUsage},
                                          Field{"billedBillId", &MeterReading::BilledBillID},
                                          Field{"billedMonth", &MeterReading::BilledMonth},
                                          Field{"frozen", &MeterReading::Frozen}};
};

template <>
struct Fields<SaveReadingResult> {
  static constexpr auto list =
      std::tuple{Field{"readingId", &SaveReadingResult::ReadingID}, Field{"billId", &SaveReadingResult::BillID},
                 Field{"applied", &SaveReadingResult::Applied}, Field{"note", &SaveReadingResult::Note},
                 Field{"warnings", &SaveReadingResult::Warnings}};
};

template <>
struct Fields<ApplySkip> {
  static constexpr auto list =
      std::tuple{Field{"billId", &ApplySkip::BillID}, Field{"houseName", &ApplySkip::HouseName},
                 Field{"tenantName", &ApplySkip::TenantName}, Field{"reason", &ApplySkip::Reason}};
};

// The key skipped is also used by ImportResult and RenewResult. The form of the value follows from
// the type of each record's member, so the same spelling doesn't promise the same shape.
template <>
struct Fields<ApplyResult> {
  static constexpr auto list = std::tuple{Field{"month", &ApplyResult::Month}, Field{"applied", &ApplyResult::Applied},
                                          Field{"skipped", &ApplyResult::Skipped}};
};

// Previous and current values sit side by side as waterPrev and waterCur, elecPrev and elecCur.
// The order is the one the page receives; regrouping the entries changes the text but not what
// decode accepts.
template <>
struct Fields<BillMeter> {
  static constexpr auto list = std::tuple{Field{"billId", &BillMeter::BillID},
                                          Field{"readingId", &BillMeter::ReadingID},
                                          Field{"prevReadingId", &BillMeter::PrevReadingID},
                                          Field{"prevDate", &BillMeter::PrevDate},
                                          Field{"curDate", &BillMeter::CurDate},
                                          Field{"waterPrev", &BillMeter::WaterPrev},
                                          Field{"waterCur", &BillMeter::WaterCur},
                                          Field{"waterUsage", &BillMeter::WaterUsage},
                                          Field{"waterPrice", &BillMeter::WaterPrice},
                                          Field{"waterFee", &BillMeter::WaterFee},
                                          Field{"waterReset", &BillMeter::WaterReset},
                                          Field{"elecPrev", &BillMeter::ElecPrev},
                                          Field{"elecCur", &BillMeter::ElecCur},
                                          Field{"elecUsage", &BillMeter::ElecUsage},
                                          Field{"elecPrice", &BillMeter::ElecPrice},
                                          Field{"elecFee", &BillMeter::ElecFee},
                                          Field{"elecReset", &BillMeter::ElecReset},
                                          Field{"beforeWaterFee", &BillMeter::BeforeWaterFee},
                                          Field{"beforeElecFee", &BillMeter::BeforeElecFee},
                                          Field{"appliedAt", &BillMeter::AppliedAt},
                                          Field{"appliedBy", &BillMeter::AppliedBy},
                                          Field{"manualOverride", &BillMeter::ManualOverride}};
};

// Reminder texts and the ledger trend.
template <>
struct Fields<ReminderTemplates> {
  static constexpr auto list =
      std::tuple{Field{"overdue", &ReminderTemplates::Overdue}, Field{"upcoming", &ReminderTemplates::Upcoming},
                 Field{"payInfo", &ReminderTemplates::PayInfo}};
};

template <>
struct Fields<ReminderText> {
  static constexpr auto list = std::tuple{Field{"billId", &ReminderText::BillID}, Field{"kind", &ReminderText::Kind},
                                          Field{"text", &ReminderText::Text}};
};

template <>
struct Fields<RemindStat> {
  static constexpr auto list = std::tuple{Field{"billId", &RemindStat::BillID}, Field{"count", &RemindStat::Count},
                                          Field{"lastCopiedAt", &RemindStat::LastCopiedAt}};
};

// These are plain income, outcome and net, while Dashboard spells its own monthIncome,
// monthOutcome and monthNet.
template <>
struct Fields<TrendMonth> {
  static constexpr auto list = std::tuple{Field{"month", &TrendMonth::Month},
                                          Field{"income", &TrendMonth::Income},
                                          Field{"outcome", &TrendMonth::Outcome},
                                          Field{"net", &TrendMonth::Net},
                                          Field{"depositIncome", &TrendMonth::DepositIncome},
                                          Field{"depositOutcome", &TrendMonth::DepositOutcome}};
};

template <>
struct Fields<FinanceTrend> {
  static constexpr auto list = std::tuple{Field{"months", &FinanceTrend::Months}, Field{"from", &FinanceTrend::From},
                                          Field{"to", &FinanceTrend::To}};
};

// ---- Receipts ----
template <>
struct Fields<Receipt> {
  // Names, fees and dates are members of the receipt itself, written from there and not looked up
  // through tenantId or refId. write never goes to another record by its number; it follows just
  // the members listed.
  static constexpr auto list = std::tuple{Field{"id", &Receipt::ID},
                                          Field{"receiptNo", &Receipt::ReceiptNo},
                                          Field{"kind", &Receipt::Kind},
                                          Field{"refId", &Receipt::RefID},
                                          Field{"tenantId", &Receipt::TenantID},
                                          Field{"tenantName", &Receipt::TenantName},
                                          Field{"houseName", &Receipt::HouseName},
                                          Field{"billMonth", &Receipt::BillMonth},
                                          Field{"rentFee", &Receipt::RentFee},
                                          Field{"waterFee", &Receipt::WaterFee},
                                          Field{"elecFee", &Receipt::ElecFee},
                                          Field{"otherFee", &Receipt::OtherFee},
                                          Field{"totalFee", &Receipt::TotalFee},
                                          Field{"totalUpper", &Receipt::TotalUpper},
                                          Field{"waterDetail", &Receipt::WaterDetail},
                                          Field{"elecDetail", &Receipt::ElecDetail},
                                          Field{"paidDate", &Receipt::PaidDate},
                                          Field{"payMethod", &Receipt::PayMethod},
                                          Field{"payee", &Receipt::Payee},
                                          Field{"remark", &Receipt::Remark},
                                          Field{"status", &Receipt::Status},
                                          Field{"voidReason", &Receipt::VoidReason},
                                          Field{"voidedAt", &Receipt::VoidedAt},
                                          Field{"printCount", &Receipt::PrintCount},
                                          Field{"lastPrintedAt", &Receipt::LastPrintedAt},
                                          Field{"issuedAt", &Receipt::IssuedAt},
                                          Field{"issuedBy", &Receipt::IssuedBy},
                                          Field{"mismatch", &Receipt::Mismatch}};
};

template <>
struct Fields<ReceiptInput> {
  static constexpr auto list = std::tuple{Field{"payMethod", &ReceiptInput::PayMethod},
                                          Field{"payee", &ReceiptInput::Payee}, Field{"remark", &ReceiptInput::Remark}};
};

// Like the other settings records it decodes as a whole: a missing openAfter becomes the default
// of ReceiptSettings{}, not the value stored before.
template <>
struct Fields<ReceiptSettings> {
  static constexpr auto list =
      std::tuple{Field{"title", &ReceiptSettings::Title}, Field{"prefix", &ReceiptSettings::Prefix},
                 Field{"payee", &ReceiptSettings::Payee}, Field{"paper", &ReceiptSettings::Paper},
                 Field{"openAfter", &ReceiptSettings::OpenAfter}};
};

// The same three keys as BillFilter in a different order, which makes no difference to decode, so
// the same object decodes into either as long as the member types agree.
template <>
struct Fields<ReceiptFilter> {
  static constexpr auto list =
      std::tuple{Field{"keyword", &ReceiptFilter::Keyword}, Field{"month", &ReceiptFilter::Month},
                 Field{"status", &ReceiptFilter::Status}};
};

// Automatic backups.
template <>
struct Fields<AutoBackupSettings> {
  // Both dir and effectiveDir are listed, and decode fills effectiveDir from an object that has it
  // just as it fills dir. A caller that wants to set the folder through dir alone has to ignore
  // the other itself.
  static constexpr auto list = std::tuple{
      Field{"enabled", &AutoBackupSettings::Enabled},   Field{"onExit", &AutoBackupSettings::OnExit},
      Field{"keepDays", &AutoBackupSettings::KeepDays}, Field{"keepWeeks", &AutoBackupSettings::KeepWeeks},
      Field{"dir", &AutoBackupSettings::Dir},           Field{"effectiveDir", &AutoBackupSettings::EffectiveDir}};
};

template <>
struct Fields<AutoBackupCounts> {
  static constexpr auto list = std::tuple{
      Field{"house", &AutoBackupCounts::House}, Field{"tenant", &AutoBackupCounts::Tenant},
      Field{"rentBill", &AutoBackupCounts::RentBill}, Field{"financeRecord", &AutoBackupCounts::FinanceRecord}};
};

template <>
struct Fields<AutoBackupEntry> {
  static constexpr auto list =
      std::tuple{Field{"fileName", &AutoBackupEntry::FileName}, Field{"createdAt", &AutoBackupEntry::CreatedAt},
                 Field{"trigger", &AutoBackupEntry::Trigger},   Field{"sizeBytes", &AutoBackupEntry::SizeBytes},
                 Field{"verified", &AutoBackupEntry::Verified}, Field{"error", &AutoBackupEntry::Error},
                 Field{"counts", &AutoBackupEntry::Counts}};
};

template <>
struct Fields<AutoBackupStatus> {
  static constexpr auto list =
      std::tuple{Field{"lastAt", &AutoBackupStatus::LastAt}, Field{"lastFile", &AutoBackupStatus::LastFile},
                 Field{"lastError", &AutoBackupStatus::LastError}, Field{"lastErrorAt", &AutoBackupStatus::LastErrorAt},
                 Field{"running", &AutoBackupStatus::Running}};
};

// ---- Deposits, move-out and renewals ----
template <>
struct Fields<Deposit> {
  // tenantExists and ledgerEntryExists travel as ordinary keys next to tenantId and financeId, so
  // the page can see the state of the link without a second request.
  static constexpr auto list = std::tuple{Field{"id", &Deposit::ID},
                                          Field{"tenantId", &Deposit::TenantID},
                                          Field{"tenantName", &Deposit::TenantName},
                                          Field{"houseName", &Deposit::HouseName},
                                          Field{"amount", &Deposit::Amount},
                                          Field{"receivedDate", &Deposit::ReceivedDate},
                                          Field{"payMethod", &Deposit::PayMethod},
                                          Field{"financeId", &Deposit::FinanceID},
                                          Field{"settlementId", &Deposit::SettlementID},
                                          Field{"remark", &Deposit::Remark},
                                          Field{"createdAt", &Deposit::CreatedAt},
                                          Field{"createdBy", &Deposit::CreatedBy},
                                          Field{"tenantExists", &Deposit::TenantExists},
                                          Field{"ledgerEntryExists", &Deposit::LedgerEntryExists}};
};

template <>
struct Fields<DepositSummary> {
  static constexpr auto list = std::tuple{Field{"tenantId", &DepositSummary::TenantID},
                                          Field{"held", &DepositSummary::Held}, Field{"count", &DepositSummary::Count}};
};

template <>
struct Fields<BillTreatment> {
  static constexpr auto list =
      std::tuple{Field{"billId", &BillTreatment::BillID}, Field{"treatment", &BillTreatment::Treatment}};
};

// kind, description and amount have the same spelling in SettlementLine, which adds the numbers of
// the bill, reading and ledger entry.
template <>
struct Fields<MoveOutLineInput> {
  static constexpr auto list =
      std::tuple{Field{"kind", &MoveOutLineInput::Kind}, Field{"description", &MoveOutLineInput::Description},
                 Field{"amount", &MoveOutLineInput::Amount}};
};

// A missing water and a water sent with its default value decode alike, so the number alone can't
// say whether a reading was given. waterGiven and elecGiven carry that difference; leave them out
// and they too fall back to their defaults.
template <>
struct Fields<MoveOutReading> {
  static constexpr auto list =
      std::tuple{Field{"waterGiven", &MoveOutReading::WaterGiven}, Field{"water", &MoveOutReading::Water},
                 Field{"elecGiven", &MoveOutReading::ElecGiven}, Field{"elec", &MoveOutReading::Elec}};
};

// Mind the capital: the key is moveOutDate here but moveoutDate in MoveOutSettlement and
// ArchivedTenant. Keys are compared exactly and unknown ones are ignored, so an object with the
// wrong spelling isn't refused; it decodes with the date at its default.
template <>
struct Fields<MoveOutInput> {
  static constexpr auto list = std::tuple{Field{"moveOutDate", &MoveOutInput::MoveOutDate},
                                          Field{"readings", &MoveOutInput::Readings},
                                          Field{"billTreatments", &MoveOutInput::BillTreatments},
                                          Field{"utilityTreatment", &MoveOutInput::UtilityTreatment},
                                          Field{"lines", &MoveOutInput::Lines},
                                          Field{"shortfallReceived", &MoveOutInput::ShortfallReceived},
                                          Field{"refundMethod", &MoveOutInput::RefundMethod},
                                          Field{"remark", &MoveOutInput::Remark}};
};

template <>
struct Fields<SettlementLine> {
  static constexpr auto list = std::tuple{Field{"id", &SettlementLine::ID},
                                          Field{"kind", &SettlementLine::Kind},
                                          Field{"treatment", &SettlementLine::Treatment},
                                          Field{"description", &SettlementLine::Description},
                                          Field{"amount", &SettlementLine::Amount},
                                          Field{"billId", &SettlementLine::BillID},
                                          Field{"billMonth", &SettlementLine::BillMonth},
                                          Field{"readingId", &SettlementLine::ReadingID},
                                          Field{"financeId", &SettlementLine::FinanceID}};
};

template <>
struct Fields<PlannedEntry> {
  static constexpr auto list =
      std::tuple{Field{"type", &PlannedEntry::Type}, Field{"subject", &PlannedEntry::Subject},
                 Field{"amount", &PlannedEntry::Amount}, Field{"remark", &PlannedEntry::Remark}};
};

// refund and debt here become refundAmount and debtAmount in MoveOutSettlement, while depositHeld,
// deductTotal, returnTotal and shortfall keep their names. ArchivedTenant uses the short forms
// again.
template <>
struct Fields<MoveOutPreview> {
  static constexpr auto list = std::tuple{Field{"depositHeld", &MoveOutPreview::DepositHeld},
                                          Field{"lines", &MoveOutPreview::Lines},
                                          Field{"deductTotal", &MoveOutPreview::DeductTotal},
                                          Field{"returnTotal", &MoveOutPreview::ReturnTotal},
                                          Field{"refund", &MoveOutPreview::Refund},
                                          Field{"shortfall", &MoveOutPreview::Shortfall},
                                          Field{"debt", &MoveOutPreview::Debt},
                                          Field{"ledgerPlan", &MoveOutPreview::LedgerPlan},
                                          Field{"problems", &MoveOutPreview::Problems}};
};

template <>
struct Fields<MoveOutDone> {
  static constexpr auto list =
      std::tuple{Field{"settlementId", &MoveOutDone::SettlementID}, Field{"archiveId", &MoveOutDone::ArchiveID},
                 Field{"refund", &MoveOutDone::Refund}, Field{"shortfall", &MoveOutDone::Shortfall}};
};

// The long forms refundAmount and debtAmount belong to this record; the member pointers follow the
// same naming, so a pair with a wrong member name won't compile, but a mistyped key would.
template <>
struct Fields<MoveOutSettlement> {
  static constexpr auto list = std::tuple{Field{"id", &MoveOutSettlement::ID},
                                          Field{"tenantId", &MoveOutSettlement::TenantID},
                                          Field{"tenantName", &MoveOutSettlement::TenantName},
                                          Field{"houseId", &MoveOutSettlement::HouseID},
                                          Field{"houseName", &MoveOutSettlement::HouseName},
                                          Field{"moveoutDate", &MoveOutSettlement::MoveoutDate},
                                          Field{"depositHeld", &MoveOutSettlement::DepositHeld},
                                          Field{"deductTotal", &MoveOutSettlement::DeductTotal},
                                          Field{"returnTotal", &MoveOutSettlement::ReturnTotal},
                                          Field{"refundAmount", &MoveOutSettlement::RefundAmount},
                                          Field{"shortfall", &MoveOutSettlement::Shortfall},
                                          Field{"shortfallReceived", &MoveOutSettlement::ShortfallReceived},
                                          Field{"debtAmount", &MoveOutSettlement::DebtAmount},
                                          Field{"refundMethod", &MoveOutSettlement::RefundMethod},
                                          Field{"refundFinanceId", &MoveOutSettlement::RefundFinanceID},
                                          Field{"remark", &MoveOutSettlement::Remark},
                                          Field{"createdAt", &MoveOutSettlement::CreatedAt},
                                          Field{"createdBy", &MoveOutSettlement::CreatedBy}};
};

template <>
struct Fields<ArchivedTenant> {
  static constexpr auto list = std::tuple{Field{"id", &ArchivedTenant::ID},
                                          Field{"tenantId", &ArchivedTenant::TenantID},
                                          Field{"name", &ArchivedTenant::Name},
                                          Field{"phone", &ArchivedTenant::Phone},
                                          Field{"houseId", &ArchivedTenant::HouseID},
                                          Field{"houseName", &ArchivedTenant::HouseName},
                                          Field{"checkinDate", &ArchivedTenant::CheckinDate},
                                          Field{"expireDate", &ArchivedTenant::ExpireDate},
                                          Field{"moveoutDate", &ArchivedTenant::MoveoutDate},
                                          Field{"settlementId", &ArchivedTenant::SettlementID},
                                          Field{"depositHeld", &ArchivedTenant::DepositHeld},
                                          Field{"refund", &ArchivedTenant::Refund},
                                          Field{"debt", &ArchivedTenant::Debt},
                                          Field{"archivedAt", &ArchivedTenant::ArchivedAt}};
};

// Ten of the keys are those of Bill, and treatment is added. The tenant and house keys of Bill are
// absent, so a reader has to take them from the record around the list.
template <>
struct Fields<ArchivedBill> {
  static constexpr auto list = std::tuple{Field{"id", &ArchivedBill::ID},
                                          Field{"billMonth", &ArchivedBill::BillMonth},
                                          Field{"rentFee", &ArchivedBill::RentFee},
                                          Field{"waterFee", &ArchivedBill::WaterFee},
                                          Field{"elecFee", &ArchivedBill::ElecFee},
                                          Field{"otherFee", &ArchivedBill::OtherFee},
                                          Field{"totalFee", &ArchivedBill::TotalFee},
                                          Field{"isPaid", &ArchivedBill::IsPaid},
                                          Field{"paidTime", &ArchivedBill::PaidTime},
                                          Field{"dueDate", &ArchivedBill::DueDate},
                                          Field{"treatment", &ArchivedBill::Treatment}};
};

template <>
struct Fields<Contract> {
  static constexpr auto list = std::tuple{Field{"id", &Contract::ID},
                                          Field{"tenantId", &Contract::TenantID},
                                          Field{"kind", &Contract::Kind},
                                          Field{"startDate", &Contract::StartDate},
                                          Field{"endDate", &Contract::EndDate},
                                          Field{"rent", &Contract::Rent},
                                          Field{"rentFromMonth", &Contract::RentFromMonth},
                                          Field{"remark", &Contract::Remark},
                                          Field{"createdAt", &Contract::CreatedAt},
                                          Field{"createdBy", &Contract::CreatedBy}};
};

// The member called Tenant has the same name as the record type Tenant; &ArchiveDetail::Tenant
// means the member, and its own type decides which list of keys is written under "tenant".
template <>
struct Fields<ArchiveDetail> {
  static constexpr auto list =
      std::tuple{Field{"tenant", &ArchiveDetail::Tenant},          Field{"idCard", &ArchiveDetail::IDCard},
                 Field{"payCycle", &ArchiveDetail::PayCycle},      Field{"bills", &ArchiveDetail::Bills},
                 Field{"contracts", &ArchiveDetail::Contracts},    Field{"deposits", &ArchiveDetail::Deposits},
                 Field{"settlement", &ArchiveDetail::Settlement},  Field{"lines", &ArchiveDetail::Lines},
                 Field{"attachments", &ArchiveDetail::Attachments}};
};

// The key is method here, where MoveOutInput says refundMethod and Deposit says payMethod.
template <>
struct Fields<OrphanSettle> {
  static constexpr auto list =
      std::tuple{Field{"refund", &OrphanSettle::Refund}, Field{"method", &OrphanSettle::Method},
                 Field{"remark", &OrphanSettle::Remark}};
};

// changeRent goes with newRent for the same reason that waterGiven goes with water: a number left
// out and a number sent as its default arrive the same, and just the flag can tell them apart.
template <>
struct Fields<RenewInput> {
  static constexpr auto list = std::tuple{Field{"newEndDate", &RenewInput::NewEndDate},
                                          Field{"changeRent", &RenewInput::ChangeRent},
                                          Field{"newRent", &RenewInput::NewRent},
                                          Field{"rentFromMonth", &RenewInput::RentFromMonth},
                                          Field{"updateHouseRent", &RenewInput::UpdateHouseRent},
                                          Field{"remark", &RenewInput::Remark}};
};

template <>
struct Fields<RenewResult> {
  static constexpr auto list =
      std::tuple{Field{"adjusted", &RenewResult::Adjusted}, Field{"skipped", &RenewResult::Skipped}};
};

// ---- encoding: written straight to text, every key of a record, lists always arrays ----
void write(std::string& out, const std::string& v);  // invalid UTF-8 becomes U+FFFD
// A plain int fits int64_t, double and bool equally well, so a call with one is ambiguous and
// doesn't compile. Integer members of records therefore have to be int64_t itself.
void write(std::string& out, int64_t v);
void write(std::string& out, double v);  // shortest form that reads back the same
// A string literal would land here and not in the text overload, since a pointer converts to bool
// by a built-in conversion, which is preferred to building a std::string. Wrap literals in
// std::string before passing them to write or text.
void write(std::string& out, bool v);

namespace detail {

// The most bytes a value can take as JSON text: a text's every byte escaped as \u00XX.
inline size_t bound(const std::string& v) { return 2 + 6 * v.size(); }
// The longest value is -9223372036854775808: 19 digits and the sign make 20.
constexpr size_t bound(int64_t) { return 20; }
// A shortest round-trip form needs at most 17 significant digits. -2.2250738585072014e-308 reaches
// the limit: sign, 17 digits, the point and five characters of exponent make 24.
constexpr size_t bound(double) { return 24; }
// The longer of the two words, false, has five letters.
constexpr size_t bound(bool) { return 5; }

// Each writes its value at p, which has room for bound(v) bytes, and gives the end.
char* put(char* p, const std::string& v);
// No end of the buffer is passed, so put can't check for room itself. bound and put for a type
// have to change together: a put that writes more than its bound promised would run past the space
// the record writer asked for.
char* put(char* p, int64_t v);
char* put(char* p, double v);
char* put(char* p, bool v);

// True for a type that has both a bound and a put. Lists, optionals and nested records have
// neither, which is what sends a record holding one down the piecewise path. Adding a scalar type
// means adding the pair above this concept as well as a write.
template <class T>
concept Scalar = requires(const T& v, char* p) {
  { bound(v) } -> std::same_as<size_t>;
  { put(p, v) } -> std::same_as<char*>;
};

// The argument is there just so that T can be deduced from a field; its value isn't read. That
// lets the fold over the list in Keys ask about each member type in turn.
template <class R, class T>
constexpr bool scalarField(const Field<R, T>&) {
  return Scalar<T>;
}

// Each key of a record with the punctuation around it, laid out once at compile time:
// {"id": then ,"name": and so on, the opening brace standing in for the first comma.
template <class T>
struct Keys {
  // The number of entries in the list, not of members in the struct; a member without an entry
  // isn't counted.
  static constexpr size_t count = std::tuple_size_v<decltype(Fields<T>::list)>;
  // An empty list would have no first key to carry the opening brace, and a fold over + with no
  // operands doesn't compile. The check gives a plain reason instead.
  static_assert(count > 0);
  // Four more bytes for each key: the brace or comma, two quotes and the colon. For BillTreatment,
  // billId takes 6 + 4 = 10 and treatment 9 + 4 = 13, so size is 23.
  static constexpr size_t size =
      std::apply([](const auto&... f) { return ((f.key.size() + 4) + ...); }, Fields<T>::list);
  // Records of texts, numbers and truth values alone are written in one stretch of the output.
  static constexpr bool flat = std::apply([](const auto&... f) { return (scalarField(f) && ...); }, Fields<T>::list);

  // All keys lie end to end in text, and at[i] is where the i-th begins. The extra last entry
  // marks the end, so the length of each key is the difference of two neighbours. For
  // BillTreatment at is {0, 10, 23}. The text has no terminating zero.
  struct Table {
    std::array<char, size> text{};
    std::array<size_t, count + 1> at{};
  };
  // Filled while compiling, so a write outside text or at, should size and the loop below ever
  // disagree, is a build error and can't happen in a running program. The fold runs over the
  // fields from left to right, which gives the keys their order.
  static constexpr Table table = [] {
    Table t;
    size_t n = 0, i = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                // Noted before the first character is placed, and before the next line moves i on;
                // swapping the two would shift each key's start by one entry.
                t.at[i] = n;
                // i is still 0 for the first field, which gets the brace; later ones get a comma.
                // It is also the single place where i advances.
                t.text[n++] = i++ == 0 ? '{' : ',';
                t.text[n++] = '"';
                for (char c : f.key) t.text[n++] = c;
                t.text[n++] = '"';
                t.text[n++] = ':';
              }(),
              ...);
        },
        Fields<T>::list);
    // Closes the last key: without it at[count] would stay 0 and the length of the last key would
    // wrap round.
    t.at[count] = n;
    return t;
  }();

  // i must be below count, as at[i + 1] is read too. key(1) of BillTreatment is the 13 bytes from
  // 10 up to 23: the comma, the quoted name and the colon.
  static constexpr std::string_view key(size_t i) {
    return {table.text.data() + table.at[i], table.at[i + 1] - table.at[i]};
  }
};

}  // namespace detail

// Declared ahead of its body because the optional and list forms below call write on their
// contents. Those calls look up names in this namespace from where the templates are written, so a
// record overload that first appeared after them could be missed.
template <Record T>
void write(std::string& out, const T& record);

// The key of an empty optional is still written, with null as its value, so the page finds the
// same set of keys in each record of a type. No decode below takes an optional, so a record with
// such a member can be written but not read back.
template <class T>
void write(std::string& out, const std::optional<T>& v) {
  if (v)
    write(out, *v);
  else
    out += "null";
}

// Also handles lists of lists, since the inner list comes back to this same template. Each element
// type has its own copy of the function and so its own perRecord.
template <class T>
void write(std::string& out, const std::vector<T>& list) {
  // Room for the whole list at once, from the size of the last such list's records: a long answer
  // regrown step by step costs a copy and fresh pages each time. Some over, since a record asks for
  // the most it could take before it is written.
  static std::atomic<size_t> perRecord{64};
  // The estimate can be stale or set by another thread, and relaxed order is enough: a wrong
  // figure costs memory or a regrowth, never wrong text. With perRecord at 101 a list of 200 asks
  // for 200 * 101 + 4096 = 24296 bytes beyond what out already holds. Lists of scalars skip this.
  if constexpr (Record<T>) out.reserve(out.size() + list.size() * perRecord.load(std::memory_order_relaxed) + 4096);
  // out may already hold text from an enclosing record, so the length of this list has to be
  // measured from here and not from 0.
  const size_t start = out.size();
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    // The comma goes before every element but the first, so there is none left hanging before the
    // closing bracket; an empty list comes out as [].
    if (i) out += ',';
    write(out, list[i]);
  }
  out += ']';
  // The average length, brackets and commas included, rounded up by the 1. Three records that took
  // 302 bytes give 302 / 3 + 1 = 101. An empty list is skipped: it would divide by zero and has
  // nothing to say about the size of a record.
  if (!list.empty()) perRecord.store((out.size() - start) / list.size() + 1, std::memory_order_relaxed);
}

// Unpacks the field positions as I... so that key and member of the same position are used
// together. Both branches give the same text; they differ in how it gets into out. The choice is
// made while compiling, so the branch not taken needs no valid put for the record's members.
template <Record T>
void write(std::string& out, const T& record) {
  using K = detail::Keys<T>;
  [&]<size_t... I>(std::index_sequence<I...>) {
    if constexpr (K::flat) {
      // The length before this record; earlier text stays in place and the record goes behind it.
      const size_t start = out.size();
      // The upper limit: all keys with punctuation, 1 for the closing brace, and the bound of each
      // value. With the 23 bytes of BillTreatment, one number and one text of five bytes would
      // make 23 + 1 + 20 + 32 = 76.
      const size_t most = K::size + 1 + (detail::bound(record.*(std::get<I>(Fields<T>::list).member)) + ...);
      // Grows the string without first filling the new part with zeros, then cuts it to the length
      // the callback returns. Growing may move the text, so only the base handed in is valid here,
      // not a pointer taken before. The callback isn't allowed to throw; noexcept turns an
      // exception from put into the end of the program instead of a string in an undefined state.
      out.resize_and_overwrite(start + most, [&](char* base, size_t) noexcept {
        char* p = base + start;
        (
            [&] {
              // Known while compiling, so its length is a constant and the copy below can shrink
              // to a few plain moves.
              constexpr std::string_view key = K::key(I);
              std::memcpy(p, key.data(), key.size());
              // put gives the end of what it really wrote, so the next key follows directly and
              // the unused part of each bound collects behind the last value.
              p = detail::put(p + key.size(), record.*(std::get<I>(Fields<T>::list).member));
            }(),
            ...);
        *p++ = '}';
        // The new length of the whole string, counted from base and not from start. It can't
        // exceed start + most as long as each put keeps to its bound.
        return static_cast<size_t>(p - base);
      });
    } else {
      ((out += K::key(I), write(out, record.*(std::get<I>(Fields<T>::list).member))), ...);
      // The opening brace came with key(0), so just the closing one is left to add.
      out += '}';
    }
  }
  (std::make_index_sequence<K::count>{});
}

// The JSON text of a value.
template <class T>
std::string text(const T& v) {
  // Starts empty and grows as write asks; a list reserves for itself, and a flat record asks for
  // its upper limit. To append to text that already exists, call write directly and save the extra
  // string.
  std::string out;
  write(out, v);
  return out;
}

// ---- decoding ----
Status decode(const Json& j, std::string& out);
// The target has to be exactly the named type, because a reference that isn't const accepts no
// conversion: a member of type int has no decode at all.
Status decode(const Json& j, int64_t& out);
Status decode(const Json& j, double& out);
Status decode(const Json& j, bool& out);

// Announced here because a record's fields may be lists, and the record form below has to see this
// overload before the body of the list form appears.
template <class T>
Status decode(const Json& j, std::vector<T>& out);

template <Record T>
Status decode(const Json& j, T& out) {
  // Clears whatever the caller had in out before anything is checked, so the defaults are in place
  // for keys that are missing and no old value survives, even when the value is refused. Defaults
  // are those T{} gives, including initialisers written in the struct.
  out = T{};
  if (j.is_null()) return {};
  if (!j.is_object()) return fail(kBadArgument);
  Status ok;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              // A fold can't be left early, so after a refusal the remaining fields are still
              // visited but do nothing, and ok keeps the first refusal.
              if (!ok) return;
              // The lookup is by exact name. For a field that is a record or a list this calls
              // decode again, so null deep inside is treated as it is at the top. ordered_json
              // keeps its members in a plain sequence, so each lookup walks the keys of the
              // object.
              if (auto it = j.find(f.key); it != j.end()) ok = decode(*it, out.*(f.member));
            }(),
            ...);
      },
      Fields<T>::list);
  // On a refusal out keeps the fields filled before the bad one, unlike the list form, which
  // empties its target. Callers have to look at the status before using the record.
  return ok;
}

// A list argument: an array whose every element decodes (the first refusal is the answer); null is
// the empty list.
template <class T>
Status decode(const Json& j, std::vector<T>& out) {
  out.clear();
  if (j.is_null()) return {};
  if (!j.is_array()) return fail(kBadArgument);
  // Makes all elements at once so that each can be decoded in its place. The out[i] below must be
  // a true reference to T, which std::vector<bool> doesn't offer, so a list of bool can't be
  // decoded here.
  out.resize(j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    if (auto ok = decode(j[i], out[i]); !ok) {
      // Takes back the elements already decoded along with the untouched ones, so a refused list
      // is left empty and is never half filled.
      out.clear();
      return ok;
    }
  }
  return {};
}

}  // namespace domus::json
