// UiServices for tests: never blocks. Message boxes are recorded (text and
// title); file dialogs and questions answer from queues filled beforehand
// (empty queue: cancelled, No) and record what was asked. Installed for its
// lifetime.
#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "gui/ui_services.h"

namespace orb::test {

class FakeUiServices : public gui::UiServices {
public:
    struct Message {
        QString text;
        QString title;
    };
    struct FileRequest {
        bool save;
        QString filterName;
        QString pattern;
    };

    FakeUiServices() { install(this); }
    ~FakeUiServices() override { install(nullptr); }
    FakeUiServices(const FakeUiServices&) = delete;
    FakeUiServices& operator=(const FakeUiServices&) = delete;

    // The next save/open dialog returns this path ("" = cancelled).
    void SetNextSaveAnswer(const QString& path) { saveAnswers.push_back(path); }
    void SetNextOpenAnswer(const QString& path) { openAnswers.push_back(path); }

    void messageBox(QWidget*, const QString& text, const QString& title) override { messages.push_back({text, title}); }
    QString saveFileName(QWidget*, const QString& filterName, const QString& pattern) override {
        fileRequests.push_back({true, filterName, pattern});
        return Next(saveAnswers);
    }
    QString openFileName(QWidget*, const QString& filterName, const QString& pattern) override {
        fileRequests.push_back({false, filterName, pattern});
        return Next(openAnswers);
    }
    // Questions are recorded and answered from a queue (empty queue: No).
    bool question(QWidget*, const QString& text, const QString&) override {
        questions.push_back(text);
        if (questionAnswers.empty()) return false;
        const bool yes = questionAnswers.front();
        questionAnswers.pop_front();
        return yes;
    }

    QString LastMessage() const { return messages.empty() ? QString() : messages.back().text; }
    void Clear() {
        messages.clear();
        fileRequests.clear();
        saveAnswers.clear();
        openAnswers.clear();
        questions.clear();
        questionAnswers.clear();
    }

    std::vector<Message> messages;
    std::vector<FileRequest> fileRequests;
    std::deque<QString> saveAnswers;
    std::deque<QString> openAnswers;
    std::vector<QString> questions;
    std::deque<bool> questionAnswers;

private:
    static QString Next(std::deque<QString>& answers) {
        if (answers.empty()) return {};
        QString path = answers.front();
        answers.pop_front();
        return path;
    }
};

}  // namespace orb::test
