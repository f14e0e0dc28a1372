#pragma once
// Shared test fixtures: a fresh temporary folder per test, and an App started on it.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/methods.h"
#include "app/password.h"
#include "portable.h"
#include "store/store.h"

namespace domus::testing {

// A bcrypt hash of "secret1" made once: hashing at cost 10 takes tens of milliseconds.
inline const std::string& secretHash() {
  static const std::string hash = *password::Hash("secret1");
  return hash;
}

// An App started on a fresh data folder, with helpers to sign in as an admin or a user.
class AppFixture : public ::testing::Test {
 protected:
  explicit AppFixture(Platform* ctx = nullptr) : home_(dir_.path()) { app_.startup(ctx); }

  Store& store() { return *app_.requireStore().value(); }

  int64_t addUser(const std::string& name, const std::string& role) {
    return store().CreateUser(name, secretHash(), role).value();
  }
  SessionUser signIn(const std::string& name, const std::string& role) {
    auto existing = store().GetUserByUsername(name).value();
    if (!existing) addUser(name, role);
    return app_.setSession(*store().GetUserByUsername(name).value());
  }
  std::string dbPath() const { return dir_ / "Domusfeld/domusfeld.db"; }

  TempDir dir_;
  ScopedConfigHome home_;
  App app_;
  Methods methods_{app_};
};

// The error text of a Result, or "" when it succeeded.
template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? std::string() : r.error().text;
}

// A reading as the meter drawer saves it; one without a month is the house's baseline.
inline MeterReading meterReading(const std::string& date, const std::string& month, double water, double elec) {
  MeterReading r;
  r.ReadingDate = date;
  r.BillMonth = month;
  r.Kind = month.empty() ? "baseline" : "regular";
  r.WaterReading = water;
  r.ElecReading = elec;
  return r;
}

// The worked example's readings: 水 1234.5 / 电 8650 on 2024-04-01, then May's 1250 / 8716 on
// 2024-05-02 (15.5 吨 and 66 度: 77.50 and 99.00 at 5 and 1.5).
inline std::vector<MeterReading> exampleReadings() {
  return {meterReading("2024-04-01", "", 1234.5, 8650), meterReading("2024-05-02", "2024-05", 1250, 8716)};
}
// An electricity meter replaced in May: 1200 on 2024-04-01, then the old meter's final 1210 and
// the new one from 5 up to 30 on 2024-05-02 (35 度).
inline std::vector<MeterReading> replacedElecReadings() {
  MeterReading may = meterReading("2024-05-02", "2024-05", 0, 30);
  may.ElecReset = true;
  may.ElecOldFinal = 1210;
  may.ElecNewStart = 5;
  return {meterReading("2024-04-01", "", 0, 1200), may};
}

// Meter billing set up through the methods as the screens do it: the default prices, the house's
// meters, then each reading in turn. A reading for a month whose bill exists prices that bill.
struct Metering {
  double waterPrice = 5, elecPrice = 1.5;
  bool water = true, elec = true;
  std::vector<MeterReading> readings;
};
inline void meterHouse(Methods& methods, int64_t houseId, const Metering& m) {
  auto prices = methods.run<&App::SaveMeterSettings>(MeterSettings{m.waterPrice, m.elecPrice});
  ASSERT_TRUE(prices) << errorOf(prices);
  HouseMeter h;
  h.HouseID = houseId;
  h.WaterMetered = m.water;
  h.ElecMetered = m.elec;
  auto on = methods.run<&App::SaveHouseMeter>(h);
  ASSERT_TRUE(on) << errorOf(on);
  for (MeterReading r : m.readings) {
    r.HouseID = houseId;
    auto saved = methods.run<&App::SaveReading>(r, false);
    ASSERT_TRUE(saved) << errorOf(saved);
  }
}

// A desktop whose file dialogs answer from a script, one answer per dialog in order (no answer left:
// cancelled), and which records what it was asked to show and to open.
class ScriptedPlatform : public Platform {
 public:
  struct Asked {
    std::string title;
    FileFilter filter;
    std::string suggestedName = {};  // save dialogs only
    std::string defaultSuffix = {};
  };

  void answer(std::vector<std::string> paths) {
    std::lock_guard lock(mu_);
    answers_.push_back(Result<std::vector<std::string>>(std::move(paths)));
  }
  void answerError(const std::string& text) {
    std::lock_guard lock(mu_);
    answers_.push_back(std::unexpected(Error{text}));
  }
  void failOpening(const std::string& text) {
    std::lock_guard lock(mu_);
    openError_ = text;
  }
  std::vector<Asked> asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

  Result<std::string> openFileDialog(const std::string& title, const FileFilter& filter) override {
    auto paths = next(title, filter);
    if (!paths) return std::unexpected(paths.error());
    return paths->empty() ? std::string() : paths->front();
  }
  Result<std::vector<std::string>> openFilesDialog(const std::string& title, const FileFilter& filter) override {
    return next(title, filter);
  }
  // Like Qt's dialog: a name typed without any suffix gets the default one.
  Result<std::string> saveFileDialog(const std::string& title, const std::string& suggestedName,
                                     const FileFilter& filter, const std::string& defaultSuffix) override {
    auto path = openFileDialog(title, filter);
    {
      std::lock_guard lock(mu_);
      asked_.back().suggestedName = suggestedName;
      asked_.back().defaultSuffix = defaultSuffix;
    }
    if (!path || path->find_first_not_of(" \t") == std::string::npos || defaultSuffix.empty()) return path;
    auto slash = path->find_last_of('/');
    if (path->find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
      return *path + "." + defaultSuffix;
    return path;
  }
  Status openWithDefaultProgram(const std::string& path) override {
    std::lock_guard lock(mu_);
    if (!openError_.empty()) return std::unexpected(Error{openError_});
    opened_.push_back(path);
    return {};
  }
  // Answers from the same script as the file dialogs.
  Result<std::string> chooseFolderDialog(const std::string& title) override { return openFileDialog(title, {}); }
  Status openFolder(const std::string& path) override { return openWithDefaultProgram(path); }

  // The clipboard: every text put there, in order, unless told to fail.
  void failClipboard(const std::string& text) {
    std::lock_guard lock(mu_);
    clipboardError_ = text;
  }
  std::vector<std::string> clipboard() const {
    std::lock_guard lock(mu_);
    return clipboard_;
  }
  Status setClipboardText(const std::string& text) override {
    std::lock_guard lock(mu_);
    if (!clipboardError_.empty()) return std::unexpected(Error{clipboardError_});
    clipboard_.push_back(text);
    return {};
  }
  // ---- Printed documents: each document written or printed is kept; a written one is saved as
  // its HTML after a "%PDF-" line, so a test can read what it would show.
  struct Printed {
    PdfJob job;
    bool pdf = false;  // false for a print
  };
  void failPdf(const std::string& text) {
    std::lock_guard lock(mu_);
    pdfError_ = text;
  }
  // The next print dialogs: accepted (true), cancelled (false) or failing (an error).
  void answerPrint(Result<bool> answer) {
    std::lock_guard lock(mu_);
    printAnswers_.push_back(std::move(answer));
  }
  std::vector<Printed> printed() const {
    std::lock_guard lock(mu_);
    return printed_;
  }
  Result<std::string> renderPdf(const PdfJob& job) override {
    std::lock_guard lock(mu_);
    if (!pdfError_.empty()) return std::unexpected(Error{pdfError_});
    printed_.push_back({job, true});
    return "%PDF-1.4 scripted\n" + job.html;
  }
  Result<bool> printDocument(const PdfJob& job) override {
    std::lock_guard lock(mu_);
    Result<bool> answer = false;
    if (!printAnswers_.empty()) {
      answer = std::move(printAnswers_.front());
      printAnswers_.pop_front();
    }
    if (answer && *answer) printed_.push_back({job, false});
    return answer;
  }

 private:
  Result<std::vector<std::string>> next(const std::string& title, const FileFilter& filter) {
    std::lock_guard lock(mu_);
    asked_.push_back({title, filter});
    if (answers_.empty()) return std::vector<std::string>{};
    auto a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }

  mutable std::mutex mu_;
  std::deque<Result<std::vector<std::string>>> answers_;
  std::vector<Asked> asked_;
  std::vector<std::string> opened_;
  std::string openError_;
  std::vector<std::string> clipboard_;
  std::string clipboardError_;
  std::string pdfError_;
  std::deque<Result<bool>> printAnswers_;
  std::vector<Printed> printed_;
};

// A house written straight through the store; the id it got.
inline int64_t addHouse(Store& store, const std::string& building, const std::string& room,
                        const std::string& status = "vacant", double deposit = 0) {
  House h;
  h.BuildingName = building;
  h.RoomNo = room;
  h.RoomType = "单间";
  h.Status = status;
  h.Deposit = deposit;
  return store.InsertHouse(h).value();
}

// A tenant of that house, paying monthly, written straight through the store; the id it got.
inline int64_t addTenant(Store& store, int64_t houseId, const std::string& name) {
  Tenant t;
  t.HouseID = houseId;
  t.Name = name;
  t.PayCycle = "月付";
  return store.InsertTenant(t).value();
}

}  // namespace domus::testing
