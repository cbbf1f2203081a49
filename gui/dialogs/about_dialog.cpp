#include "gui/dialogs/about_dialog.h"

#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "gui/layout.h"
#include "gui/texts.h"

// The resources live in a static library: their registration must be
// pulled in by name.
static void initProgramResources() { Q_INIT_RESOURCE(resources); }

namespace orb::gui::dialogs {

QIcon programIcon() {
    static const QIcon icon = [] {
        initProgramResources();
        // Title bars, task bars and switchers ask for 16 to 64 pixels (64 at
        // double scale); every size given is decoded when the window maps, so
        // the larger renderings stay with the installed theme icons.
        // Read as PNG by name: a reader left to guess the format loads every
        // image plugin on the system to ask each one first.
        QIcon all;
        for (int size : {16, 24, 32, 48, 64}) {
            QImageReader reader(QStringLiteral(":/icons/orbtallixconfig-%1.png").arg(size), "png");
            reader.setAutoDetectImageFormat(false);
            all.addPixmap(QPixmap::fromImage(reader.read()));
        }
        return all;
    }();
    return icon;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(layout::windowFont(layout::kAboutFontPoints));
    const layout::DialogUnits units(font());
    setFixedSize(units.size(layout::kAboutSize.width(), layout::kAboutSize.height()));
    setWindowTitle(textIn(Text::AboutTitle, true));
    setWindowIcon(programIcon());

    m_icon = new QLabel(this);
    units.place(m_icon, layout::rect(layout::About::Icon));
    const QRect r = m_icon->geometry();
    m_icon->setPixmap(programIcon().pixmap(QSize(32, 32)));
    m_icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_icon->resize(std::max(r.width(), 32), std::max(r.height(), 32));
    m_icon->setAccessibleName(QStringLiteral("OrbTallixConfig"));

    auto* version = new QLabel(textIn(Text::AboutVersion, true), this);
    version->setTextFormat(Qt::PlainText);
    version->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    units.place(version, layout::rect(layout::About::Version));

    m_ok = new QPushButton(textIn(Text::Ok, true), this);
    m_ok->setDefault(true);
    m_ok->setAccessibleName(m_ok->text());
    units.place(m_ok, layout::rect(layout::About::Ok));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace orb::gui::dialogs
