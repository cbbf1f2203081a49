// The yardstick of the start-up benchmark: the smallest Qt Widgets dialog
// worth the name (a label and a button), same Qt, same platform plugin.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare dialog"));
    auto* label = new QLabel(QStringLiteral("A bare Qt dialog"), &dialog);
    label->move(10, 10);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->move(10, 40);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.show();
    return dialog.exec();
}
