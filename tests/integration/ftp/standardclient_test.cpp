// The emulator's FTP server against an independent client, Python's ftplib (Debian's python3):
// the commands standard clients use beside ours.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "emulator/ftp/ftpserver.h"
#include "tests/support/testhelpers.h"

namespace quorvel::ftp::test {
namespace {

// Starts the emulator's FTP server on a new folder tree and runs a Python script against it as a
// child process. The script works through the commands in order, each check building on the files
// the earlier ones left, and stops at the first reply that differs. It reports by its exit code
// and its output, and the test accepts nothing but code 0 and the single word "done". The server
// has to be started first, since the client is given the port it got.
constexpr int kClientTimeoutMs = 30000;

// Each check raises with what it saw; "done" at the end says all ran.
constexpr char kClient[] = R"PY(
import ftplib, io, socket, sys
host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def check(what, seen, expected):
    if seen != expected:
        raise SystemExit("%s: got %r, expected %r" % (what, seen, expected))

def refused(what, code, call):
    try:
        call()
    except ftplib.error_perm as error:
        check(what, str(error)[:3], code)
        return
    except ftplib.error_temp as error:
        check(what, str(error)[:3], code)
        return
    raise SystemExit("%s: not refused" % what)

def retrieve(name, rest=None):
    data = io.BytesIO()
    ftp.retrbinary("RETR " + name, data.write, rest=rest)
    return data.getvalue()

ftp = ftplib.FTP()
ftp.connect(host, port, timeout=10)
ftp.login(user, password)
features = ftp.sendcmd("FEAT")
for feature in ("EPSV", "MDTM", "PASV", "REST STREAM", "SIZE"):
    check("FEAT " + feature, (" " + feature) in features, True)

ftp.cwd("/Admin/Public")
check("MKD", ftp.mkd("New"), "/Admin/Public/New")
ftp.storbinary("STOR New/a.txt", io.BytesIO(b"line1\nline2\n"))
check("SIZE binary", ftp.size("New/a.txt"), 12)
ftp.voidcmd("TYPE A")
check("SIZE text", ftp.size("New/a.txt"), 14)
ftp.voidcmd("TYPE I")
check("NLST folder", ftp.nlst("New"), ["a.txt"])
check("NLST current has New", "New" in ftp.nlst(), True)
check("REST RETR", retrieve("New/a.txt", rest=6), b"line2\n")
check("RETR after REST", retrieve("New/a.txt"), b"line1\nline2\n")
ftp.storbinary("APPE New/a.txt", io.BytesIO(b"line3\n"))
check("APPE", retrieve("New/a.txt"), b"line1\nline2\nline3\n")
ftp.storbinary("STOR New/a.txt", io.BytesIO(b"LINE2\n"), rest=6)
check("REST STOR", retrieve("New/a.txt"), b"line1\nLINE2\n")
mdtm = ftp.sendcmd("MDTM New/a.txt")
check("MDTM", (mdtm[:4], len(mdtm), mdtm[4:].isdigit()), ("213 ", 18, True))

reply = ftp.sendcmd("EPSV")
data = socket.create_connection(ftplib.parse229(reply, ftp.sock.getpeername()), timeout=10)
check("EPSV RETR", ftp.sendcmd("RETR New/a.txt")[:3], "150")
received = b""
while True:
    chunk = data.recv(4096)
    if not chunk:
        break
    received += chunk
data.close()
check("EPSV end", ftp.voidresp()[:3], "226")
check("EPSV data", received, b"line1\nLINE2\n")

ftp.rename("New/a.txt", "New/b.txt")
check("RNFR/RNTO", ftp.nlst("New"), ["b.txt"])
refused("RNTO without RNFR", "503", lambda: ftp.sendcmd("RNTO c.txt"))
refused("RMD of a folder with a file", "550", lambda: ftp.rmd("New"))
refused("DELE of a folder", "550", lambda: ftp.delete("New"))
ftp.delete("New/b.txt")
ftp.rmd("New")
check("RMD", "New" in ftp.nlst(), False)
refused("RMD of the root", "550", lambda: ftp.rmd("/"))
refused("DELE outside the root", "550", lambda: ftp.delete("../../../../etc/hostname"))
refused("MKD outside the root", "550", lambda: ftp.mkd("/../../outside"))
refused("REST without a number", "501", lambda: ftp.sendcmd("REST x"))
ftp.quit()
print("done")
)PY";

// Numbers in the script: "line1\nline2\n" is 12 bytes, and 14 in text mode, where both line breaks
// count as two bytes. REST 6 skips "line1\n", so the read gives "line2\n". A STOR after REST 6
// writes from byte 6 and cuts the rest: the appended "line3\n" is gone and 12 bytes remain. An
// MDTM reply is "213 " and 14 digits, 18 characters.
TEST(StandardClient, PythonFtplibUsesEveryCommandItNeeds) {
    QTemporaryDir dir;
    // The script changes to /Admin/Public at its start, so the folder must exist below the root.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("root/Admin/Public")));
    emulator::FtpServer server;
    emulator::FtpServerOptions options;
    // Port 0 lets the system choose a free one; server.Port() tells which.
    options.port = 0;
    options.root = dir.filePath("root").toStdString();
    options.password = "pw";
    std::string error;
    ASSERT_TRUE(server.Start(options, &error)) << error;

    QProcess client;
    // An error text from Python goes to stderr. Merged with stdout it is shown in the failure
    // message, and it also spoils the comparison with "done".
    client.setProcessChannelMode(QProcess::MergedChannels);
    // With -c, Python's sys.argv[0] is "-c" itself, so the address is sys.argv[1] and the password
    // sys.argv[4].
    client.start("/usr/bin/python3", {"-c", kClient, "127.0.0.1", QString::number(server.Port()),
                                      QString::fromStdString(options.user), "pw"});
    // This blocks the test's thread for up to 30 s, so the server has to answer from threads of
    // its own. The script's connections give up after 10 s without an answer, well before that.
    ASSERT_TRUE(client.waitForFinished(kClientTimeoutMs)) << "ftplib did not end in time";
    const QString output = QString::fromUtf8(client.readAll());
    // SystemExit with a text makes Python exit with code 1.
    EXPECT_EQ(client.exitCode(), 0) << output.toStdString();
    EXPECT_EQ(output.trimmed(), "done") << output.toStdString();
}

}  // namespace
}  // namespace quorvel::ftp::test
