// Tab host of the port pages (tab controls 1097 and 1098 of the main window).
// The host registers up to 16 pages, creates them as its children, lays them
// out below its tabs and shows the page of a tab that is clicked with the
// left mouse button. The pages belong to the main window, which allocates
// them once; the host only shows and hides them.
#pragma once

#include <QString>
#include <QWidget>
#include <array>

class QTabBar;

namespace orb::ui {

class CPortDlg;

class CPortTabCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPages = 16;

    explicit CPortTabCtrl(QWidget* parent = nullptr);
    ~CPortTabCtrl() override;

    // Registers one page; false (nothing stored) when 16 are registered.
    bool AddPage(const QString& title, CPortDlg* page, int templateId);
    // Creates every registered page and its tab, hides them, then PlacePages.
    // Called once, after the last AddPage.
    void CreatePages();
    // Page rectangle below the tabs; page 0 shown, the others hidden.
    void PlacePages();

    int PageCount() const { return m_pageCount; }
    int CurrentPage() const { return m_currentPage; }
    CPortDlg* Page(int index) const;
    QTabBar* TabBar() const { return m_tabBar; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class PortTabBar;
    // After the tab bar has taken a left-button press.
    void OnLeftButtonDown();
    QRect PageRect() const;
    void LayoutTabBar();

    std::array<QString, kMaxPages> m_titles;
    std::array<int, kMaxPages> m_templateIds{};
    std::array<CPortDlg*, kMaxPages> m_pages{};
    int m_pageCount = 0;
    int m_currentPage = 0;
    bool m_created = false;
    QTabBar* m_tabBar = nullptr;
};

}  // namespace orb::ui
