// A stand-in for the personal-income-tax declaration client, installed for
// the demo where the registry file points (demo/pit/Brennock_SH.exe). It
// shows a window that says it was started. With OVRA_PIT_CLIENT_MARK set it
// only appends a line to that file and ends (tests).
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    const QByteArray mark = qgetenv("OVRA_PIT_CLIENT_MARK");
    if (!mark.isEmpty()) {
        QFile f(QString::fromLocal8Bit(mark));
        if (!f.open(QIODevice::Append))
            return 2;
        f.write("started " + QByteArray(argv[0]) + ' ' + QByteArray::number(argc) + '\n');
        return 0;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("自然人电子税务局（扣缴端）"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("个人所得税扣缴申报客户端已启动。\n这是演示环境中的替身程序。"));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* close = new QPushButton(QStringLiteral("退出"));
    QObject::connect(close, &QPushButton::clicked, &app, &QApplication::quit);
    layout->addWidget(close);
    window.resize(420, 160);
    window.show();
    return app.exec();
}
