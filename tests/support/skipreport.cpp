/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */

// Linked into every test executable: a run in which nothing failed but something was
// skipped ends with status 77, which CTest reports as skipped (SKIP_RETURN_CODE), so a test
// that could not run is never counted as passed. A failure still ends with status 1, and
// the leak checker still runs at exit.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace ostrel_test {

namespace {

constexpr int kSkippedStatus = 77;

// Stands in for gtest's own printer, so that the summary is out before the run ends.
class SkipReporter : public ::testing::TestEventListener {
public:
    explicit SkipReporter(::testing::TestEventListener *printer) : printer_(printer) {}
    ~SkipReporter() override { delete printer_; }

    void OnTestProgramStart(const ::testing::UnitTest &u) override { printer_->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest &u, int i) override { printer_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest &u) override { printer_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest &u) override { printer_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const ::testing::TestSuite &s) override { printer_->OnTestSuiteStart(s); }
    void OnTestStart(const ::testing::TestInfo &t) override { printer_->OnTestStart(t); }
    void OnTestDisabled(const ::testing::TestInfo &t) override { printer_->OnTestDisabled(t); }
    void OnTestPartResult(const ::testing::TestPartResult &r) override { printer_->OnTestPartResult(r); }
    void OnTestEnd(const ::testing::TestInfo &t) override { printer_->OnTestEnd(t); }
    void OnTestSuiteEnd(const ::testing::TestSuite &s) override { printer_->OnTestSuiteEnd(s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
    // gtest's printer still listens to the older names.
    void OnTestCaseStart(const ::testing::TestCase &c) override { printer_->OnTestCaseStart(c); }
    void OnTestCaseEnd(const ::testing::TestCase &c) override { printer_->OnTestCaseEnd(c); }
#endif
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest &u) override { printer_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest &u) override { printer_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const ::testing::UnitTest &u, int i) override { printer_->OnTestIterationEnd(u, i); }

    void OnTestProgramEnd(const ::testing::UnitTest &u) override
    {
        printer_->OnTestProgramEnd(u);
        if (u.Passed() && u.skipped_test_count() > 0) {
            printf("%d of %d tests skipped: reported as skipped (status %d)\n", u.skipped_test_count(),
                   u.test_to_run_count(), kSkippedStatus);
            fflush(stdout);
            std::exit(kSkippedStatus);
        }
    }

private:
    ::testing::TestEventListener *printer_;
};

const bool installed = [] {
    auto &listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener *printer = listeners.Release(listeners.default_result_printer());
    if (printer != nullptr)
        listeners.Append(new SkipReporter(printer));
    return true;
}();

} // namespace

} // namespace ostrel_test
