// kivrel-cli publish against the built simulator and a real mosquitto on loopback: what arrives
// on each topic, retained or not, through the sensor's and the broker's faults.
#include "mqtt_broker.h"
#include "sim_fixture.h"
#include "tls_files.h"

#include "paranames.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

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
    // Its stderr so far, once a line holds `text`, after `seconds`, or when it has ended.
    static QString stderrUntil(QProcess &p, const QString &text, double seconds = 20.0)
    {
        p.setReadChannel(QProcess::StandardError);
        QString err;
        const QDeadlineTimer until(static_cast<qint64>(seconds * 1000));
        while (!(err.contains(text) && err.endsWith('\n')) && !until.hasExpired() &&
               p.state() == QProcess::Running)
            if (p.waitForReadyRead(static_cast<int>(until.remainingTime())))
                err += QString::fromUtf8(p.readAllStandardError());
        return err + QString::fromUtf8(p.readAllStandardError());
    }

    QTemporaryDir dir;
};

} // namespace

// Every option that is no option of publish's is refused before the port is touched (2); a
// command line without fault goes on to the port, which does not exist here (5).
TEST_F(PublishTest, UsageErrors)
{
    const QString name64(64, 'n');
    // An account and TLS: a password never on the command line, files that can be read, a
    // client certificate whole. What a file holds is looked at once the port is open.
    const QString some = dir.filePath("some.pem"), tooLong = dir.filePath("long.password");
    QFile(some).open(QIODevice::WriteOnly);
    if (QFile f(tooLong); f.open(QIODevice::WriteOnly)) f.write(QByteArray(1024, 'x') + "\n");
    const QString tls = "mqtts://127.0.0.1";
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
        {{"--password", "secret", "--user", "line3"}, 2, "--password is not taken: .* ps"},
        {{"--user", ""}, 2, "--user takes the account's name, 1 to 255 bytes"},
        {{"--user", "line3", "--password-file", "/nonexistent/pw"}, 2, "--password-file /nonex"},
        {{"--user", "line3", "--password-file", tooLong}, 2, "a password of 1023 bytes at most"},
        {{"--user", "line3", "--password-file", dir.path()}, 2, "not a regular file"},
        {{"--cafile", some}, 2, "--cafile is for a broker on TLS, mqtts://HOST\\[:PORT\\]"},
        {{"--broker", tls, "--cert", some}, 2, "--cert and --key go together"},
        {{"--broker", tls, "--cafile", "/nonexistent/ca.pem"}, 2, "--cafile /nonexistent/ca.pem: "},
        {{"--broker", tls, "--cert", some, "--key", "/nonexistent/k"}, 2, "--key /nonexistent/k: "},
        {{"--broker", "mqtt://[::1]:1884", "--name", name64}, 5, "cannot open: .*"},
        {{"--broker", "mqtt://broker.example", "--topic-root", "plant/hall-2/line_3.a"},
         5,
         "cannot open: .*"},
        {{"--every", "10", "--params-every", "0.5"}, 5, "cannot open: .*"},
        // A password file is read only for an account: a service hands one over in any case.
        {{"--password-file", "/nonexistent/pw"}, 5, "cannot open: .*"},
        {{"--broker", "mqtts://[::1]", "--user", "line3", "--password-file", some, "--cafile", some,
          "--cert", some, "--key", some},
         5,
         "cannot open: .*"},
    };
    std::vector<Row> table(std::begin(rows), std::end(rows));
    for (const char *url :
         {"mqtts://", "mqtt://", "mqtt://broker:0", "mqtt://broker:65536", "mqtt://broker:18x3",
          "mqtt://broker/kivrel", "mqtt://[::1", "mqtt+ssl://b"})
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
        const QString err = stderrUntil(*p, row.said);
        // One line, naming the sensor: eight publishers may share a terminal.
        EXPECT_TRUE(QRegularExpression("^kivrel-cli: COM3 \\(pts/\\d+\\): " +
                                       QRegularExpression::escape(row.broker) + "[^\n]*" +
                                       QRegularExpression::escape(row.said) + "[^\n]*\n$")
                        .match(err)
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

namespace
{

// What a plant's broker and its publishers hold, made once for the suite: the plant's CA and
// one the broker does not know, the broker's certificate for 127.0.0.1, a client certificate and
// one of another key, the broker's accounts and password files.
struct PlantFiles {
    QTemporaryDir dir;
    TlsFiles tls{dir.path().toStdString()};
    bool made = tls.ca("plant-ca") && tls.ca("other-ca") &&
                tls.signedBy("broker", "plant-ca", "IP:127.0.0.1") &&
                tls.signedBy("line3", "plant-ca") && tls.signedBy("stranger", "other-ca") &&
                tls.passwords("accounts", "line3", "s3cret word") &&
                write("line3.password", "s3cret word\n") && write("wrong.password", "guess\r\n");
    bool write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    QString file(const QString &name) const { return dir.filePath(name); }
};

// What a broker's guarded port asks for.
enum { ACCOUNT = 1, TLS = 2, CLIENT_CERTIFICATE = 4 };

class GuardedBrokerTest : public PublishTest
{
  protected:
    static void SetUpTestSuite() { files = new PlantFiles; }
    static void TearDownTestSuite() { delete files; }
    void SetUp() override
    {
        ASSERT_TRUE(files->made) << "openssl and mosquitto_passwd (scripts/deps installs them)";
    }
    std::unique_ptr<Mosquitto> broker(int demands)
    {
        Guarded g;
        if (demands & ACCOUNT) g.passwordFile = files->tls.passwd("accounts");
        if (demands & TLS) {
            g = {g.passwordFile, files->tls.pem("plant-ca"), files->tls.pem("broker"),
                 files->tls.key("broker"), bool(demands & CLIENT_CERTIFICATE)};
        }
        auto b = std::make_unique<Mosquitto>(folder(), g);
        EXPECT_TRUE(b->start()) << "mosquitto (scripts/deps installs it)";
        return b;
    }
    static PlantFiles *files;
};
PlantFiles *GuardedBrokerTest::files = nullptr;

} // namespace

// A broker that asks for an account, TLS, a client certificate. An account it refuses and a
// certificate that does not verify end the publisher at once with status 8 and one line saying
// which; TLS files that cannot be used, with 2; any other failure is tried again as a broker
// that cannot be reached. In `args`, a word with a dot is a file the suite made, and @env puts
// the password in KIVREL_MQTT_PASSWORD.
TEST_F(GuardedBrokerTest, AccountsAndTls)
{
    enum Outcome { PUBLISHES, TRIES_AGAIN, ENDS };
    const QString refused = "the broker refused ", again = "cannot reach the broker: TLS failed";
    const QString untrusted = "the broker's certificate does not verify: ";
    const QString ca = "--cafile plant-ca.pem", pw = "--user line3 --password-file line3.password";
    const struct {
        int demands;
        QString args;
        Outcome outcome;
        int status; // ENDS
        QString said;
    } rows[] = {
        // Accounts: a password from a file or the environment.
        {ACCOUNT, pw, PUBLISHES, 0, "connected"},
        {ACCOUNT, "--user line3 @env", PUBLISHES, 0, "connected, publishing under "},
        {ACCOUNT, "--user line3 --password-file wrong.password", ENDS, 8,
         refused + "the account line3: not authorised \\(CONNACK 5\\)"},
        // TLS: the plant's CA verifies the broker; another CA does not.
        {TLS, ca, PUBLISHES, 0, "connected"},
        {TLS, "--cafile other-ca.pem", ENDS, 8,
         untrusted + "self-signed certificate in certificate chain \\(CN=plant-ca, issued by "
                     "CN=plant-ca\\)"},
        // A client certificate. Without one the TLS failure is tried again: only a refused
        // account and a broker certificate that does not verify end the publisher.
        {TLS | CLIENT_CERTIFICATE, ca + " --cert line3.pem --key line3.key", PUBLISHES, 0,
         "connected"},
        {TLS | CLIENT_CERTIFICATE, ca, TRIES_AGAIN, 0,
         again + ", the broker says: certificate required; trying again"},
        // A key that is not the certificate's, found once the port is open.
        {TLS, ca + " --cert line3.pem --key stranger.key", ENDS, 2,
         "the key file .*stranger.key holds another key than the certificate's"},
    };
    auto sim = sensor();
    for (const auto &row : rows) {
        SCOPED_TRACE((QString::number(row.demands) + " " + row.args).toStdString());
        auto b = broker(row.demands);
        const QString url = QString::fromStdString(b->guardedUrl());
        Subscriber status(*b, "kivrel/line3/status");
        QStringList args{"--port", dir.filePath("sensor"), "publish", "--broker", url, "--name",
                         "line3"};
        QStringList env;
        for (const QString &word : row.args.split(' ', Qt::SkipEmptyParts))
            if (word == "@env")
                env << "KIVREL_MQTT_PASSWORD=s3cret word";
            else
                args << (word.contains('.') ? files->file(word) : word);
        auto p = start(args, env);
        const QString line =
            "^kivrel-cli: [^\n]*: " + QRegularExpression::escape(url) + ": " + row.said;
        if (row.outcome == ENDS) { // with that line alone
            ASSERT_TRUE(p->waitForFinished(30000)) << "tried again";
            const QString err = QString::fromUtf8(p->readAllStandardError());
            EXPECT_EQ(p->exitCode(), row.status) << err.toStdString();
            EXPECT_TRUE(QRegularExpression(line + "\n$").match(err).hasMatch())
                << err.toStdString();
            continue;
        }
        if (row.outcome == PUBLISHES) {
            EXPECT_TRUE(status.waitFor("/status", "\"online\""));
        }
        const QString err = stderrUntil(*p, "\n");
        EXPECT_TRUE(QRegularExpression(line + "[^\n]*\n").match(err).hasMatch())
            << err.toStdString();
        EXPECT_EQ(p->state(), QProcess::Running) << "neither a refusal nor a usage error";
        EXPECT_EQ(end(*p), 0);
    }
}

// kivrel-publish@line3 as systemd runs it: the unit's ExecStart by hand, with the environment
// the unit gives it, the settings from the example with their values put in and the password
// handed over as a credential, against a broker with TLS and an account. Without a password
// file the unit's stand-in is an empty password: the broker refuses the account, and the status
// is one after which the unit does not start the publisher again.
TEST_F(GuardedBrokerTest, TheServiceAsSystemdRunsIt)
{
    auto lines = [](const QString &path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return QString::fromUtf8(f.readAll()).split('\n');
    };
    // The unit's KEY=value lines, its specifiers put in: the machine's folders in the test's.
    const QString state = dir.filePath("var/lib");
    std::map<QString, QString> unit;
    for (const QString &line : lines(KIVREL_PACKAGING "/kivrel-publish@.service")) {
        if (line.startsWith('#') || !line.contains('=')) continue;
        const QString value = QString(line.section('=', 1))
                                  .replace("%i", "line3")
                                  .replace("%S", state)
                                  .replace("/etc/", dir.filePath("etc/"));
        EXPECT_TRUE(unit.emplace(line.section('=', 0, 0), value).second)
            << "one of each key: " << line.toStdString();
    }

    // The environment: the example's settings, each explained, with values put in;
    // Environment=; the credentials' folder.
    auto b = broker(TLS | ACCOUNT);
    const std::map<QString, QString> values{
        {"PORT", dir.filePath("sensor")},
        {"BROKER", QString::fromStdString(b->guardedUrl())},
        {"OPTIONS", "--user line3 --cafile " + files->file("plant-ca.pem")}};
    const QStringList example = lines(KIVREL_PACKAGING "/publish.conf");
    QStringList env{unit["Environment"], "CREDENTIALS_DIRECTORY=" + dir.filePath("credentials")};
    for (int i = 0; i < example.size(); ++i) {
        if (example[i].startsWith('#') || !example[i].contains('=')) continue;
        const QString key = example[i].section('=', 0, 0);
        EXPECT_TRUE(i > 0 && example[i - 1].startsWith('#'))
            << "no comment on " << key.toStdString();
        EXPECT_TRUE(values.count(key)) << "a key the test does not know: " << key.toStdString();
        env << key + "=" + values.at(key);
    }
    EXPECT_EQ(env.size(), int(values.size()) + 2) << "PORT, BROKER and OPTIONS";
    ASSERT_TRUE(QDir().mkpath(dir.filePath("credentials")));
    ASSERT_TRUE(QDir().mkpath(state + "/" + unit["StateDirectory"]));

    // ExecStart: ${NAME} one word, $NAME split at blanks, the built program for the installed.
    QStringList args;
    for (QString word : unit["ExecStart"].split(' ', Qt::SkipEmptyParts)) {
        const bool split = word.startsWith('$') && !word.startsWith("${");
        for (const QString &pair : env) {
            const QString key = pair.section('=', 0, 0), value = pair.section('=', 1);
            if (split && word == "$" + key)
                word = value;
            else if (!split)
                word.replace("${" + key + "}", value);
        }
        args << (split ? word.split(' ', Qt::SkipEmptyParts) : QStringList{word});
    }
    ASSERT_FALSE(args.isEmpty());
    EXPECT_EQ(args.takeFirst(), "/usr/bin/kivrel-cli");
    EXPECT_FALSE(args.join(' ').contains('$')) << args.join(' ').toStdString();

    // The password credential: the password file's lines, or SetCredential='s stand-in.
    ASSERT_EQ(unit["LoadCredential"].section(':', 0, 0), "password");
    ASSERT_EQ(unit["SetCredential"].section(':', 0, 0), "password");
    const QString credential = dir.filePath("credentials/password");
    auto sim = sensor();
    Subscriber status(*b, "kivrel/line3/status");
    ASSERT_TRUE(QFile::copy(files->file("line3.password"), credential));
    auto p = start(args, env);
    EXPECT_TRUE(status.waitFor("/status", "\"online\"")) << "over TLS, with the account";
    EXPECT_EQ(end(*p), 0) << p->readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(state + "/kivrel/line3/kivrel/journal/" +
                          QDate::currentDate().toString(Qt::ISODate) + ".csv")
                    .isFile())
        << "the journal in the service's state folder";

    // No password file: refused, and not started again.
    QFile stand(credential);
    ASSERT_TRUE(stand.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stand.write(unit["SetCredential"].section(':', 1).replace("\\n", "\n").toUtf8());
    stand.close();
    QString err;
    const int refused = run(args, &err, env);
    EXPECT_EQ(refused, 8) << err.toStdString();
    EXPECT_TRUE(err.contains("the broker refused the account line3")) << err.toStdString();
    const QStringList prevented = unit["RestartPreventExitStatus"].split(' ');
    EXPECT_TRUE(prevented.contains(QString::number(refused)));
    EXPECT_TRUE(prevented.contains("2")) << "a usage error is not mended by a restart either";
    EXPECT_EQ(unit["Restart"], "on-failure");
}
