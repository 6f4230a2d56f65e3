#pragma once
// One application object of type App (QApplication for widget tests,
// QGuiApplication where fonts and text documents are enough) for a whole
// test program, created before the first test and destroyed after the last.

#include <gtest/gtest.h>

namespace kestrova_test {

template <typename App>
class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "kestrova-test";
        static char* argv[] = {name, nullptr};
        app_ = new App(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    App* app_ = nullptr;
};

}  // namespace kestrova_test
