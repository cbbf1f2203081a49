/*
 * Stacks pages in one place below a tab bar and keeps one of them visible. PortTabBar lets QTabBar
 * move its selection on a press and then calls onLeftButtonDown(), which compares the bar's index
 * with m_current and swaps the pages. Positions are set by hand, without a layout: addPage() and
 * resizeEvent() place the bar first, then the pages by pageRect(), which measures the bar.
 */
#include "gui/widgets/port_tabs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QWheelEvent>

namespace orb::gui::widgets {

// Only a left-button press on a tab changes the page shown.
class PortTabBar : public QTabBar {
public:
    explicit PortTabBar(PortTabs* host) : QTabBar(host), m_host(host) {
        setFocusPolicy(Qt::NoFocus);
        setDrawBase(false);
        setExpanding(false);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        QTabBar::mousePressEvent(e);  // moves the selection to the tab under the pointer
        if (e->button() == Qt::LeftButton) m_host->onLeftButtonDown();
    }
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }

private:
    PortTabs* m_host;
};

PortTabs::PortTabs(QWidget* parent) : QWidget(parent), m_tabBar(new PortTabBar(this)) {
    m_tabBar->setGeometry(0, 0, width(), m_tabBar->sizeHint().height());
}

void PortTabs::addPage(const QString& title, QWidget* page) {
    page->setParent(this);
    m_pages.push_back(page);
    m_tabBar->addTab(title);
    m_tabBar->setGeometry(0, 0, width(), m_tabBar->sizeHint().height());
    // pageRect() measures tab 0, so the tab must be added and the bar placed before this.
    const QRect r = pageRect();
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i]->setGeometry(r);
        // Adding a page brings the host back to the first one, whatever was shown before.
        m_pages[i]->setVisible(i == 0);
    }
    m_pages.front()->raise();
    m_current = 0;
    m_tabBar->setCurrentIndex(0);
}

QWidget* PortTabs::page(int index) const {
    return index >= 0 && index < static_cast<int>(m_pages.size()) ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

QRect PortTabs::pageRect() const {
    // Edges counted exclusively, as the tab control of the first layout did.
    const QRect tab0 = m_tabBar->tabRect(0).translated(m_tabBar->pos());
    const int tabBottom = tab0.y() + tab0.height();
    // In a host of 300 by 200 with the first tab at 0, 0 and 24 high, the page gets x 0, y 25,
    // width 298 and height 173.
    return QRect(tab0.x(), tabBottom + 1, width() - tab0.x() - 2, height() - tabBottom - 3);
}

void PortTabs::onLeftButtonDown() {
    const int chosen = m_tabBar->currentIndex();
    // A press beside the tabs or on the current one leaves the index as it was, and nothing is
    // swapped.
    if (chosen < 0 || chosen >= static_cast<int>(m_pages.size()) || chosen == m_current) return;
    page(m_current)->hide();
    m_current = chosen;
    page(m_current)->show();
}

void PortTabs::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    opt.shape = QTabBar::RoundedNorth;
    opt.tabBarSize = m_tabBar->size();
    const int top = m_tabBar->height() - style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    opt.rect = QRect(0, top, width(), height() - top);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

void PortTabs::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_tabBar->setGeometry(0, 0, width(), m_tabBar->sizeHint().height());
    if (m_pages.empty()) return;
    const QRect r = pageRect();
    for (QWidget* p : m_pages) p->setGeometry(r);
}

}  // namespace orb::gui::widgets
