// kivrel-cli publish against the built simulator and a real mosquitto on loopback: what arrives
// on each topic, retained or not, through the sensor's and the broker's faults.
#include "mqtt_broker.h"
#include "sim_fixture.h"

#include "paranames.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>

using namespace kivrel::test;

namespace
{

// The simulator's factory set, which its RAM and EEPROM hold at first.
const std::vector<int> kFactory{120, 150, 10, 0, 10, 0, 10, 10, 1, 1, 2, 0, 0, 20, 0};

// A subscriber's line: "TOPIC RETAIN QOS PAYLOAD".
struct Message {
    QString topic;
    int retained = -1, qos = -1;
    QJsonObject json;
};
Message message(const std::string &line)
{
    const QString text = QString::fromStdString(line);
    Message m;
    m.topic = text.section(' ', 0, 0);
    m.retained = text.section(' ', 1, 1).toInt();
    m.qos = text.section(' ', 2, 2).toInt();
    m.json = QJsonDocument::fromJson(text.section(' ', 3).toUtf8()).object();
    return m;
}
std::vector<Message> messages(const Subscriber &s, const QString &suffix, size_t from = 0)
{
    std::vector<Message> found;
    for (size_t i = from; i < s.lines().size(); ++i)
        if (Message m = message(s.lines()[i]); m.topic.endsWith(suffix)) found.push_back(m);
    return found;
}
std::vector<int> setOf(const QJsonObject &payload)
{
    std::vector<int> set;
    for (const kivrel::ParaName &p : kivrel::paraNames)
        set.push_back(payload["parameters"].toObject()[p.name].toInt(-1));
    return set;
}

// The simulator's answers to polling requests, in order, from its --verbose log.
std::vector<std::vector<int>> records(SimProcess &sim)
{
    sim.stop();
    std::vector<std::vector<int>> found;
    static const QRegularExpression answer(R"(^\s*[\d.]+ ms  order 5 ->((?: [0-9A-F]{2}){11})$)");
    for (const QString &line : sim.errorOutput().split('\n'))
        if (const auto m = answer.match(line); m.hasMatch()) {
            std::vector<int> bytes;
            for (const QString &b : m.captured(1).split(' ', Qt::SkipEmptyParts))
                bytes.push_back(b.toInt(nullptr, 16));
            found.push_back(bytes);
        }
    return found;
}

class PublishTest : public ::testing::Test
{
  protected:
    QProcessEnvironment environment(const QStringList &more = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        for (const QString &pair : more)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        return env;
    }
    std::unique_ptr<QProcess> start(const QStringList &args, const QStringList &env = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment(env));
        p->start(KIVREL_CLI, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    // Runs to its end; its status, stderr in `err`.
    int run(const QStringList &args, QString *err = nullptr, const QStringList &env = {})
    {
        auto p = start(args, env);
        if (!p->waitForFinished(30000)) return -1;
        if (err) *err = QString::fromUtf8(p->readAllStandardError());
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    // Asked to end; its status, -1 when it does not end within `seconds`.
    static int end(QProcess &p, double seconds = 10.0)
    {
        p.terminate();
        if (!p.waitForFinished(static_cast<int>(seconds * 1000))) return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // The simulator on the link `sensor`, its EEPROM kept in a file, so a new one is the same
    // sensor plugged in again.
    std::unique_ptr<SimProcess> sensor()
    {
        auto sim = std::make_unique<SimProcess>(QStringList{"--fast", "--verbose", "--link",
                                                            dir.filePath("sensor"), "--eeprom",
                                                            dir.filePath("ee")});
        EXPECT_TRUE(sim->ok());
        return sim;
    }
    QStringList journalRows()
    {
        QFile journal(dir.filePath("data/kivrel/journal/" +
                                   QDate::currentDate().toString(Qt::ISODate) + ".csv"));
        if (!journal.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(journal.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    std::string folder() const { return dir.path().toStdString(); }

    QTemporaryDir dir;
};

} // namespace

// Every option that is no option of publish's is refused before the port is touched (2); a
// command line without fault goes on to the port, which does not exist here (5).
TEST_F(PublishTest, UsageErrors)
{
    const QString name64(64, 'n');
    struct Row {
        QStringList args;
        int status;
        QString err;
    };
    const Row rows[] = {
        {{}, 2, "--broker mqtt://HOST\\[:PORT\\], please"},
        {{"--broker", "http://broker"}, 2, "--broker http://broker: not mqtt://HOST\\[:PORT\\]"},
        {{"--broker", "mqtt://user:secret@broker"}, 2, "no user or password in the URL"},
        {{"--every", "0"}, 2, "--every takes a whole number from 1"},
        {{"--every", "2.5"}, 2, "--every takes a whole number from 1"},
        {{"--params-every", "0"}, 2, "--params-every takes minutes, from 0.1 to 10080"},
        {{"--params-every", "0,5"}, 2, "--params-every takes minutes"},
        {{"--name", "line/3"}, 2, "--name line/3: 1 to 64 of"},
        {{"--name", name64 + "n"}, 2, "--name n{65}: 1 to 64 of"},
        {{"--name", "line 3"}, 2, "--name line 3: 1 to 64 of"},
        {{"--name", "+"}, 2, "--name \\+: 1 to 64 of"},
        {{"--topic-root", "$SYS"}, 2, "topics beginning with \\$ are the broker's own"},
        {{"--topic-root", "plant//line3"}, 2, "one or more levels"},
        {{"--topic-root", "/plant"}, 2, "one or more levels"},
        {{"--topic-root", "plant/#"}, 2, "one or more levels"},
        {{"--password", "secret"}, 2, "--password is not taken: .* ps"},
        {{"--broker", "mqtt://[::1]:1884", "--name", name64}, 5, "cannot open: .*"},
        {{"--broker", "mqtt://broker.example", "--topic-root", "plant/hall-2/line_3.a"},
         5,
         "cannot open: .*"},
        {{"--every", "10", "--params-every", "0.5"}, 5, "cannot open: .*"},
    };
    std::vector<Row> table(std::begin(rows), std::end(rows));
    for (const char *url : {"mqtts://broker", "mqtt://", "mqtt://broker:0", "mqtt://broker:65536",
                            "mqtt://broker:18x3", "mqtt://broker/kivrel", "mqtt://[::1"})
        table.push_back({{"--broker", url}, 2, "not mqtt://HOST\\[:PORT\\]"});
    for (const auto &row : table) {
        SCOPED_TRACE(row.args.join(' ').toStdString());
        QStringList args{"--port", "/nonexistent/tty", "publish"};
        if (!row.args.contains("--broker") && !row.args.isEmpty())
            args << "--broker"
                 << "mqtt://127.0.0.1";
        QString err;
        EXPECT_EQ(run(args + row.args, &err), row.status);
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(
            QRegularExpression("^kivrel-cli: [^\n]*" + row.err + "[^\n]*\n$").match(err).hasMatch())
            << err.toStdString();
    }
}

// One sensor through its life: published, stopped, its RAM changed while nobody published,
// published again, silent and back as after a power cut, the broker restarted, and the
// publisher killed.
TEST_F(PublishTest, NetworkStatesSetsAndRecords)
{
    Mosquitto broker(folder());
    ASSERT_TRUE(broker.start()) << "mosquitto (scripts/deps installs it)";
    Subscriber all(broker, "kivrel/#");
    const QString sensorLink = dir.filePath("sensor");
    auto sim = sensor();

    // Every record, in a comma locale, until 20 have come.
    auto first = start({"--port", sensorLink, "publish", "--broker",
                        QString::fromStdString(broker.url()), "--name", "press7"},
                       {"LC_ALL=de_DE.UTF-8"});
    ASSERT_TRUE(all.waitFor([&](const auto &) { return messages(all, "/live").size() >= 20; }));
    ASSERT_TRUE(all.waitFor("/params/eeprom", "\"EEPROM\""));
    EXPECT_EQ(end(*first), 0) << first->readAllStandardError().toStdString();
    ASSERT_TRUE(all.waitFor("/status", "\"offline\""));
    const std::vector<Message> live = messages(all, "kivrel/press7/live");
    const auto sent = records(*sim);
    // Records polled before the connection was made are dropped, as any while the broker is
    // away: seq counts them.
    ASSERT_FALSE(live.empty());
    const int firstSeq = live[0].json["seq"].toInt(), lastSeq = live.back().json["seq"].toInt();
    ASSERT_GE(firstSeq, 1);
    ASSERT_GE(int(sent.size()), lastSeq);
    for (size_t i = 0; i < live.size(); ++i) {
        const QJsonObject &r = live[i].json;
        SCOPED_TRACE("record " + std::to_string(i + 1));
        EXPECT_EQ(r["seq"].toInt(), firstSeq + int(i)) << "every record once connected";
        EXPECT_EQ(live[i].retained, 0);
        EXPECT_TRUE(r["seconds"].isDouble()) << "a number, with a point, in a comma locale";
        const std::vector<int> &b = sent[size_t(firstSeq) - 1 + i];
        EXPECT_EQ((std::vector<int>{r["dat0"].toInt(), r["dat1"].toInt(), r["norm"].toInt(),
                                    r["edge_time"].toInt(), r["in0_period"].toInt(),
                                    r["active_window"].toInt(), r["threshold"].toInt(),
                                    r["hysteresis"].toInt()}),
                  (std::vector<int>{b[0], b[1], b[2], b[3] | b[4] << 8, b[5] | b[6] << 8,
                                    b[7] | b[8] << 8, b[9], b[10]}));
        EXPECT_EQ(r["started"], live[0].json["started"]);
    }
    const Message ram = messages(all, "press7/params/ram").back();
    EXPECT_EQ(setOf(ram.json), kFactory);
    EXPECT_EQ(ram.json["differs_from_eeprom"].toArray().size(), 0);
    EXPECT_TRUE(messages(all, "params/changed").empty()) << "nothing to compare with yet";

    // Each state stays with the broker for a reader who comes later.
    auto retained = [&](const std::string &topic) {
        return message("t " + retainedOn(broker, "kivrel/press7/" + topic));
    };
    Message kept = retained("status");
    EXPECT_EQ(kept.retained, 1);
    EXPECT_EQ(kept.qos, 1);
    EXPECT_EQ(kept.json["state"], "offline");
    EXPECT_EQ(kept.json["program"], "kivrel-cli");
    EXPECT_EQ(setOf(retained("params/eeprom").json), kFactory);
    EXPECT_EQ(retained("health").json["records"].toInt(), lastSeq) << "the last word";

    // The same sensor plugged in again, its RAM changed while nobody published.
    sim = sensor();
    ASSERT_EQ(run({"--port", sensorLink, "set", "threshold=130"}), 0);
    const int rowsBefore = int(journalRows().size());
    const size_t mark = all.lines().size();
    auto second =
        start({"--port", sensorLink, "publish", "--broker", QString::fromStdString(broker.url()),
               "--name", "press7", "--every", "2", "--params-every", "0.1"});
    ASSERT_TRUE(all.waitFor("/params/changed", "\"RAM\""));
    Message changed = messages(all, "/params/changed", mark).back();
    EXPECT_EQ(changed.json["parameters"].toObject(),
              QJsonDocument::fromJson(R"({"threshold":{"before":120,"after":130}})").object());
    EXPECT_EQ(changed.retained, 0);
    std::vector<int> changedRam = kFactory;
    changedRam[0] = 130;
    ASSERT_TRUE(all.waitFor("/params/ram", "130"));
    const Message ram2 = messages(all, "/params/ram", mark).back();
    EXPECT_EQ(setOf(ram2.json), changedRam);
    EXPECT_EQ(ram2.json["differs_from_eeprom"].toArray(), QJsonArray{"threshold"});
    // Read again a few seconds later, published again, without a row in the journal.
    ASSERT_TRUE(
        all.waitFor([&](const auto &) { return messages(all, "/params/ram", mark).size() >= 2; }));
    const auto live2 = messages(all, "/live", mark);
    ASSERT_GE(live2.size(), 2u);
    EXPECT_EQ(live2[1].json["seq"].toInt() - live2[0].json["seq"].toInt(), 2) << "--every 2";

    // Silent, then back with EEPROM's set in RAM, as after a power cut.
    const size_t silent = all.lines().size();
    sim.reset();
    ASSERT_TRUE(all.waitFor("/status", "\"no-reply\""));
    EXPECT_EQ(retained("status").json["state"], "no-reply");
    sim = sensor();
    ASSERT_TRUE(all.waitFor([&](const auto &) {
        return all.find("/status", "\"online\"", silent) >= 0 &&
               all.find("/params/changed", "\"after\":120", silent) >= 0;
    }));
    kept = retained("status");
    EXPECT_EQ(kept.json["state"], "online");
    EXPECT_EQ(kept.retained, 1);
    const QStringList rows = journalRows().mid(rowsBefore);
    ASSERT_EQ(rows.size(), 3) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[0].contains(",read,EEPROM,,pts/") && rows[0].contains(",120,150,"));
    EXPECT_TRUE(rows[1].contains(",read,RAM,,pts/") && rows[1].contains(",130,150,"));
    EXPECT_TRUE(rows[2].contains(",read,RAM,,pts/") && rows[2].contains(",120,150,"));

    // A broker without persistence forgets everything when it restarts: it is all published
    // again.
    broker.stop();
    ASSERT_TRUE(broker.start());
    Subscriber again(broker, "kivrel/press7/#");
    ASSERT_TRUE(again.waitFor([&](const auto &) {
        return again.find("/status", "online") >= 0 && again.find("/params/ram", "") >= 0 &&
               again.find("/params/eeprom", "") >= 0 && again.find("/health", "") >= 0;
    }));
    EXPECT_EQ(retained("health").json["reconnects"].toInt(), 1);

    // Killed: the broker says lost, and keeps it.
    second->kill();
    ASSERT_TRUE(second->waitForFinished(5000));
    ASSERT_TRUE(again.waitFor("/status", "\"lost\""));
    kept = retained("status");
    EXPECT_EQ(kept.retained, 1);
    EXPECT_EQ(kept.json["state"], "lost");
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)")
                    .match(kept.json["since"].toString())
                    .hasMatch());
}

// A broker that cannot be reached: polling goes on, the records are dropped and counted, and
// the publisher still ends at once when asked. The name it takes without --name is the
// machine's and the port's.
TEST_F(PublishTest, BrokerAway)
{
    auto sim = sensor();
    Mosquitto later(folder());
    const struct {
        QString broker, said;
    } rows[] = {
        // The system's words, in the language of the locale the suite runs under.
        {QString::fromStdString(later.url()),
         "cannot reach the broker: " + QString::fromLocal8Bit(std::strerror(ECONNREFUSED))},
        {"mqtt://no-such-host.invalid", "cannot reach the broker: host not found"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.broker.toStdString());
        auto p = start({"--port", "3", "publish", "--broker", row.broker},
                       {"KIVREL_COM3=" + dir.filePath("sensor")});
        p->setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!(err.contains(row.said.toUtf8()) && err.endsWith('\n')) &&
               p->waitForReadyRead(20000))
            err += p->readAllStandardError();
        // One line, naming the sensor: eight publishers may share a terminal.
        EXPECT_TRUE(QRegularExpression("^kivrel-cli: COM3 \\(pts/\\d+\\): " +
                                       QRegularExpression::escape(row.broker) + "[^\n]*" +
                                       QRegularExpression::escape(row.said) + "[^\n]*\n$")
                        .match(QString::fromUtf8(err))
                        .hasMatch())
            << err.toStdString();
        if (row.broker.contains(".invalid")) {
            const auto began = std::chrono::steady_clock::now();
            EXPECT_EQ(end(*p), 0);
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
            continue;
        }
        // The broker comes: what was polled meanwhile is counted as dropped, and seq shows it.
        ASSERT_TRUE(later.start());
        const QString host =
            QSysInfo::machineHostName().toLower().replace(QRegularExpression("[^a-z0-9._-]+"), "-");
        Subscriber s(later, QString("kivrel/%1-com3/#").arg(host).toStdString());
        ASSERT_TRUE(s.waitFor("/live", "\"seq\""));
        ASSERT_TRUE(s.waitFor("/health", "\"dropped\""));
        const long firstSeq =
            message(s.lines()[size_t(s.find("/live", "seq"))]).json["seq"].toInt();
        const Message health = messages(s, "/health").front();
        EXPECT_GT(firstSeq, 1);
        EXPECT_GE(health.json["dropped"].toInt(), 1);
        EXPECT_EQ(health.json["reconnects"].toInt(), 0);
        EXPECT_EQ(health.json["missed"].toInt(), 0);
        later.stop();
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(end(*p), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
    }
}
