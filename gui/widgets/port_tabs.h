// The tab host of the port pages: tabs on top, the page of the tab clicked
// with the left mouse button below them. The tab bar takes no keyboard focus
// and ignores the wheel, so the tab that looks selected is always the one
// whose page is shown. The host parents its pages and lays them out.
#pragma once

#include <QWidget>
#include <vector>

class QTabBar;

namespace orb::gui::widgets {

class PortTabs : public QWidget {
    Q_OBJECT
public:
    explicit PortTabs(QWidget* parent = nullptr);

    // Adds a page and its tab; the first page is the one shown.
    void addPage(const QString& title, QWidget* page);
    int currentPage() const { return m_current; }
    QWidget* page(int index) const;
    QTabBar* tabBar() const { return m_tabBar; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class PortTabBar;
    void onLeftButtonDown();  // after the tab bar took a left-button press
    QRect pageRect() const;

    QTabBar* m_tabBar = nullptr;
    std::vector<QWidget*> m_pages;
    int m_current = 0;
};

}  // namespace orb::gui::widgets
