#include "ui/port_tab_ctrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QWheelEvent>

#include "ui/port_dlg.h"

namespace orb::ui {

// Only a left-button press on a tab may change the page shown. The bar takes
// no keyboard focus and ignores the wheel, so the tab that looks selected is
// always the one whose page is shown.
class PortTabBar : public QTabBar {
public:
    explicit PortTabBar(CPortTabCtrl* host) : QTabBar(host), host_(host) {
        setFocusPolicy(Qt::NoFocus);
        setDrawBase(false);
        setExpanding(false);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        QTabBar::mousePressEvent(e);  // moves the selection to the tab under the pointer
        if (e->button() == Qt::LeftButton) host_->OnLeftButtonDown();
    }
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }

private:
    CPortTabCtrl* host_;
};

CPortTabCtrl::CPortTabCtrl(QWidget* parent) : QWidget(parent), m_tabBar(new PortTabBar(this)) {
    m_titles.fill(QString());
    m_pages.fill(nullptr);
    m_templateIds.fill(0);
    LayoutTabBar();
}

CPortTabCtrl::~CPortTabCtrl() = default;

bool CPortTabCtrl::AddPage(const QString& title, CPortDlg* page, int templateId) {
    if (m_pageCount == kMaxPages) return false;
    m_titles[m_pageCount] = title;
    m_pages[m_pageCount] = page;
    m_templateIds[m_pageCount] = templateId;
    ++m_pageCount;
    return true;
}

CPortDlg* CPortTabCtrl::Page(int index) const {
    if (index < 0 || index >= m_pageCount) return nullptr;
    return m_pages[index];
}

void CPortTabCtrl::CreatePages() {
    for (int i = 0; i < m_pageCount; ++i) {
        CPortDlg* page = m_pages[i];
        // Every page of this program is a port page; the id is kept so the
        // registration reads as it always did.
        Q_ASSERT(m_templateIds[i] == kPortTemplateId);
        if (page && !page->IsCreated()) page->Create(this);
        m_tabBar->addTab(m_titles[i]);
    }
    for (int i = 0; i < m_pageCount; ++i)
        if (m_pages[i]) m_pages[i]->hide();
    m_created = true;
    LayoutTabBar();
    PlacePages();
}

void CPortTabCtrl::LayoutTabBar() {
    const int h = m_tabBar->sizeHint().height();
    m_tabBar->setGeometry(0, 0, width(), h);
}

QRect CPortTabCtrl::PageRect() const {
    // Edges counted exclusively, as the tab control of the original layout did.
    const QRect tab0 = m_tabBar->tabRect(0).translated(m_tabBar->pos());
    const int tabBottom = tab0.y() + tab0.height();
    return QRect(tab0.x(), tabBottom + 1, width() - tab0.x() - 2, height() - tabBottom - 3);
}

void CPortTabCtrl::PlacePages() {
    if (m_pageCount == 0) return;
    const QRect r = PageRect();
    for (int i = 0; i < m_pageCount; ++i) {
        CPortDlg* page = m_pages[i];
        if (!page) continue;
        page->setGeometry(r);
        page->raise();
        page->setVisible(i == 0);
    }
    if (m_pages[0]) m_pages[0]->raise();
    m_currentPage = 0;
    m_tabBar->setCurrentIndex(0);
}

void CPortTabCtrl::OnLeftButtonDown() {
    const int focused = m_tabBar->currentIndex();
    if (focused < 0 || focused >= m_pageCount || focused == m_currentPage) return;
    if (m_pages[m_currentPage]) m_pages[m_currentPage]->hide();
    m_currentPage = focused;
    if (m_pages[m_currentPage]) m_pages[m_currentPage]->show();
}

void CPortTabCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    opt.shape = QTabBar::RoundedNorth;
    opt.tabBarSize = m_tabBar->size();
    const int top = m_tabBar->height() - style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    opt.rect = QRect(0, top, width(), height() - top);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

void CPortTabCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutTabBar();
    if (!m_created) return;
    // Keep the pages on the display area; which page is shown stays as it is.
    const QRect r = PageRect();
    for (int i = 0; i < m_pageCount; ++i)
        if (m_pages[i]) m_pages[i]->setGeometry(r);
}

}  // namespace orb::ui
