#pragma once

#include "app/MainComponent.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"
#include "transport/ArrangeView.h"

#include <gtest/gtest.h>

// The main component over a fresh data folder with its arrange view laid
// out at 1000 x 300: the fixture of the arrange view's tests.
struct ArrangeViewMain : UiTest::Themed
{
    TempFolder data { true };
    std::unique_ptr<MainComponent> main;
    ArrangeView* view = nullptr;

    void SetUp() override
    {
        UiTest::Themed::SetUp();
        main = std::make_unique<MainComponent>();
        view = main->arrangeView.get();
        ASSERT_NE (view, nullptr);
        // The status line shows from the start: a message never lays the
        // window out again under the view placed by hand.
        main->setStatus ("Ready");
        view->setBounds (0, 0, 1000, 300);
    }

    void TearDown() override
    {
        main.reset();
        UiTest::Themed::TearDown();
    }
};
