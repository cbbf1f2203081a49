/*
 * Builds the About box from a constant control table and supplies the program icon. The
 * constructor lays out the controls and then puts the picture into the icon label, which the table
 * leaves empty; a click on OK arrives in OnControlClicked, which closes the box. ProgramIcon
 * registers the resources once, before it first names an icon file.
 */
#include "app/about_dlg.h"

#include <QLabel>

// The resources live in a static library: their registration must be
// pulled in by name.
static void InitProgramResources() { Q_INIT_RESOURCE(resources); }

namespace orb::app {
namespace {

using ui::ControlTemplate;
using ui::Kind;

constexpr ControlTemplate kControls[] = {
    {CAboutDlg::kIconId, Kind::Static, "", nullptr, 11, 17, 21, 20},
    {-1, Kind::Static, "OrbTallixConfig 1.2 版", nullptr, 40, 10, 119, 8},
    {CAboutDlg::kOkId, Kind::DefaultButton, "确定", nullptr, 178, 7, 50, 14},
};

constexpr ui::DialogTemplate kTemplate{100, 235, 55, 9, "关于 OrbTallixConfig", nullptr, kControls};

}  // namespace

QIcon ProgramIcon() {
    static const bool registered = (InitProgramResources(), true);
    (void)registered;
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/orbtallixconfig-%1.png").arg(size), QSize(size, size));
    return icon;
}

const ui::DialogTemplate& AboutDialogTemplate() { return kTemplate; }

CAboutDlg::CAboutDlg(QWidget* parent) : DialogBase(kTemplate, parent) {
    BuildFromTemplate(true);
    if (auto* icon = ItemAs<QLabel>(kIconId)) {
        const QRect r = icon->geometry();
        icon->setPixmap(ProgramIcon().pixmap(QSize(32, 32)));
        icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The template's rectangle may be smaller than the picture; at least 32 by 32 keeps it
        // from being cut.
        icon->resize(std::max(r.width(), 32), std::max(r.height(), 32));
        icon->setAccessibleName(QStringLiteral("OrbTallixConfig"));
    }
    setWindowIcon(ProgramIcon());
}

void CAboutDlg::OnControlClicked(int id) {
    if (id == kOkId) accept();
}

}  // namespace orb::app
