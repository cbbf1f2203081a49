// The main window's adapters: the selector ("All adapters" first when several
// are usable, then each adapter by its number), what the chosen entry stores,
// and which adapter each operation goes out on: a search on every chosen
// adapter at once, an operation on a listed module on the adapter it answered on.
#include "gui/main_window.h"
#include "gui/module_list_model.h"
#include "gui/module_marks.h"
#include "gui/operation_runner.h"
#include "gui/widgets/choice_box.h"
#include "net/link.h"

namespace orb::gui {
namespace {

// The operator must recognise the adapter: its description, and its
// interface name when the description does not already say it.
QString entryText(int number, const net::Adapter& a) {
    std::string name = a.description.empty() ? a.name : a.description;
    if (!a.name.empty() && name.find(a.name) == std::string::npos) name += " (" + a.name + ")";
    return QStringLiteral("%1.%2").arg(number).arg(QString::fromStdString(name));
}

QString addressLine(const net::Adapter& a) {
    const proto::Mac mac = net::HostMacOf(a);
    return QString::asprintf("IP:%s, MAC: %02X:%02X:%02X:%02X:%02X:%02X", net::HostIpOf(a).c_str(), mac[0], mac[1],
                             mac[2], mac[3], mac[4], mac[5]);
}

}  // namespace

// `chosen` is the selector's index; the entry's only link to its adapter is
// its number (the "All adapters" entry stands before the first).
void MainWindow::fillAdapters(int chosen, bool fill) {
    std::vector<net::Adapter> adapters = m_adapterSource ? m_adapterSource() : net::EnumerateAdapters();
    if (adapters.empty()) return;  // nothing listed, nothing stored
    if (fill) {
        m_allEntry = adapters.size() > 1;
        if (m_allEntry) m_adapterSelector->addChoice(text(Text::AllAdapters));
        for (std::size_t i = 0; i < adapters.size(); ++i)
            m_adapterSelector->addChoice(entryText(static_cast<int>(i) + 1, adapters[i]));
        m_adapterSelector->select(0);
    }
    const int number = m_allEntry ? chosen : chosen + 1;  // 0: every adapter
    if (m_allEntry && number == 0)
        m_chosen = adapters;
    else if (number >= 1 && number <= static_cast<int>(adapters.size()))
        m_chosen.assign(1, adapters[static_cast<std::size_t>(number - 1)]);
    else
        return;
    m_adapters = std::move(adapters);
    m_runner->engine().SetAdapters(m_chosen);
    showAdapterInfo();
    updateMarks();
}

// The chosen adapters' address lines, on the selector itself: its tooltip and
// accessible description, so the layout stays as it is.
void MainWindow::showAdapterInfo() {
    QStringList lines;
    for (const net::Adapter& a : m_chosen) lines << addressLine(a);
    if (lines.isEmpty()) lines << addressLine(net::Adapter{});
    const QString info = lines.join(u'\n');
    m_adapterSelector->setToolTip(info);
    m_adapterSelector->setAccessibleDescription(info);
}

void MainWindow::onAdapterChosen() {
    if (m_adapterSelector->count() == 0) return;
    // While an operation runs its worker owns the socket: the change waits
    // for the operation's end.
    if (m_runner->running()) {
        m_adapterChangePending = true;
        return;
    }
    m_runner->engine().Close();  // the next operation binds afresh
    m_runner->engine().ClearAdapter();
    m_chosen.clear();
    fillAdapters(m_adapterSelector->selection(), false);
    showAdapterInfo();
}

void MainWindow::onRefreshAdaptersClicked() {
    m_adapterSelector->clearChoices();
    fillAdapters(0, true);
}

void MainWindow::useChosenAdapters() {
    m_runner->engine().Close();
    m_runner->engine().SetAdapters(m_chosen);
}

void MainWindow::useAdapterOf(const proto::SearchRow& row) {
    if (m_chosen.empty()) return;                   // nothing chosen: the operation fails to bind, as it says
    const net::Adapter* heard = &m_chosen.front();  // a row from an adapter gone since a refresh
    for (const net::Adapter& a : m_adapters) {
        if (a.name == row.adapter) {
            heard = &a;
            break;
        }
    }
    m_runner->engine().Close();
    m_runner->engine().SetAdapter(*heard);
}

void MainWindow::updateMarks() {
    // Each row against the adapter it was heard on; the chosen one first, for
    // rows naming no adapter listed now.
    if (m_chosen.empty()) {
        m_modules->setMarks({});
        return;
    }
    std::vector<net::Adapter> judges{m_chosen.front()};
    judges.insert(judges.end(), m_adapters.begin(), m_adapters.end());
    m_modules->setMarks(moduleMarks(judges, m_modules->rows()));
}

}  // namespace orb::gui
