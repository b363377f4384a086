#pragma once
// The fixture of a walk-through in the real program: the reference backend (with its generated
// media unless backendOptions() says otherwise) started before the test, the settings pointed at
// it and every stand-in it serves, all undone afterwards. The test body runs its scenario with
// runScenario():
//   class DetailEndToEnd : public RealProgramTest {};
//   TEST_F(DetailEndToEnd, ...) { Scenario s{backend.get()}; EXPECT_EQ(runScenario([&] { return s.run(); }, 400000),
//   0); }
#include "support/backend_process.h"
#include "support/e2e_scenario.h"
#include "support/test_environment.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <qcoro/qcorotask.h>

class RealProgramTest : public ::testing::Test {
protected:
    // The backend's options; the default generates the sample media the players play.
    virtual BackendProcess::Options backendOptions() const
    {
        BackendProcess::Options options;
        options.generateMedia = true;
        return options;
    }

    void SetUp() override
    {
        backend = std::make_unique<BackendProcess>(backendOptions());
        // Generating the media takes minutes on a loaded machine.
        ASSERT_TRUE(backend->start(480000)) << backend->errorString().toStdString();
        env.useBackendWithStandIns(*backend);
    }
    void TearDown() override { env.restore(); }

    // Runs the real start-up with `scenario` (see runScenarioInRealStartup); the program's exit code.
    int runScenario(std::function<QCoro::Task<void>()> scenario, int timeoutMs)
    {
        return runScenarioInRealStartup(std::move(scenario), timeoutMs);
    }

    // Declared first: it outlives the settings that point at it.
    std::unique_ptr<BackendProcess> backend;
    TestEnvironment env;
};
