// The "Test P.I.D." tab offscreen: real widgets driven by name, scripted dialogs, a console that
// records the lines the tab logs, a settings file of the test's own.
#include "servotest/testpid.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "platform/inifile.h"
#include "servotest/paramfft.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

// Exercises the tab from its buttons down to the files it writes, with a fresh page and temporary
// folder for each test. Charts are filled by ShowTestOf25 or by loading a file; a run started here
// ends at a refusal. Answers to dialogs are queued before the click that asks for them, and
// UseNotebook has to come before a Load whose run is to be kept. Results are read from the charts,
// log_, the scripted dialogs and the disk. PrintTo sits in the global namespace because QString
// does, which is how GoogleTest finds it.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::servotest {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

class TestPidPageTest : public testing::Test {
protected:
    // Builds in order of dependence: the settings file before the page that gets state_, the page
    // before the dialog that works on its data and charts, and the dialog before Connect, which
    // takes it as a plain pointer.
    void SetUp() override {
        state_.TempFolder = dir_.path() + "/";
        state_.settingsPath = dir_.filePath("XPS.INI");
        state_.settingsFile = std::make_unique<platform::IniFile>(state_.settingsPath);
        // Goes with the single entry added to the list below; a test that adds an entry raises it
        // too.
        state_.AxisCount = 1;
        auto* list = new QComboBox;
        list->setObjectName("ComboBox5");
        list->setEditable(true);
        list->addItem("GROUP1.POS");
        window_.resize(780, 600);
        // An entry of several lines is split, so log_ holds one element per line and tests can
        // count them. Clearing is recorded as well, which lets a test see that old lines are gone.
        Console console{[this](const QString& line) { log_ += line.split('\n'); },
                        [this] { log_.clear(); },
                        [](int code) { return QStringLiteral("error %1").arg(code); },
                        [](std::string_view operation) {
                            // The size is passed because a string_view need not end in a zero
                            // byte. The refusal cases compare this text word for word.
                            return QStringLiteral("No socket usable for \"%1\" function")
                                .arg(QString::fromUtf8(operation.data(), operation.size()));
                        }};
        // window_ is the parent and deletes the page; page_ is only a pointer to it.
        page_ = new TestPidPage(list, state_, pool_, console, &window_);
        auto* layout = new QVBoxLayout(&window_);
        layout->addWidget(page_);
        dialog_ = std::make_unique<Tfparamfft>(state_, page_->Data(), page_->Charts());
        page_->Connect(nullptr, nullptr, dialog_.get(), [this] { ++reinits_; });
        // isVisible() is true only when the window around a widget is shown too, and the chart
        // tests ask for it.
        window_.show();
    }

    // Throws on a missing name, so the test fails with that name instead of crashing on a null
    // pointer. The search starts at window_, which is why the list made in SetUp is found as well.
    template <typename Widget = QPushButton>
    Widget& Find(const char* name) {
        auto* widget = window_.findChild<Widget*>(name);
        if (widget == nullptr) throw std::runtime_error(std::string("no ") + name);
        return *widget;
    }
    void Type(const char* edit, const QString& text) { Find<QLineEdit>(edit).setText(text); }
    QCPGraph& Graph(Series series) { return *page_->Charts().Graph(series); }
    int Points(Series series) { return Graph(series).data()->size(); }
    bool Shown(Series series) { return Graph(series).visible(); }

    // A 25-point test of period 0.05 s on the charts.
    void ShowTestOf25() {
        TestSeries series;
        for (int i = 0; i < 25; ++i) {
            // The error is given on its own and not computed: sample 1 carries -2.5 although
            // setpoint and position differ by 0.001 there as everywhere. That single spike gives
            // the notebook's figures a peak known in advance.
            series.Add(i * 0.05, i * 0.04, i * 0.04 - 0.001, i == 1 ? -2.5 : 0.001, 0.05);
        }
        // ShowSeries gets only the series, so the count and period that saving needs are set by
        // hand.
        page_->Data().MeasureCount = 25;
        page_->Data().SamplePeriod = 0.05;
        page_->ShowSeries(series);
    }
    // The name is queued first, since the click asks for it at once. Returns the full path, for
    // reading the file back.
    QString SaveAs(const QString& name) {
        const QString path = dir_.filePath(name);
        dialogs_->QueueFileName(path);
        page_->BitBtn5Click();
        return path;
    }
    void Load(const QString& path) {
        dialogs_->QueueFileName(path);
        page_->BitBtn_loadClick();
    }
    // Of the files loaded here, only one with an unreadable measure turns the button red; one cut
    // short, with too many measures or of an unknown axis does not.
    bool LoadIsRed() { return Find("BitBtn_load").styleSheet().contains("red"); }

    // The notebook in the test's folder, with a corrector reader and writer that count calls.
    void UseNotebook(int bound = kDefaultNotebookBound) {
        // The folder lies in the test's temporary one and is the same that NotebookOf opens.
        page_->SetNotebookFolder(dir_.filePath("notebook"), bound);
        // The counters show whether the tab asked for the controller's gains or sent any. The
        // reader answers with empty settings and the writer with 0.
        page_->SetCorrector(
            [this](int, const std::string&) {
                ++settingsReads_;
                return std::optional<RunSettings>(RunSettings{});
            },
            [this](int, const std::string&, const RunSettings&) {
                ++correctorWrites_;
                return 0;
            });
    }
    // Opens a notebook of its own on the page's folder and address, so a test sees what is on disk
    // and not what the page remembers. The bound must be repeated when UseNotebook was given
    // another one.
    Notebook NotebookOf(const QString& positioner, int bound = kDefaultNotebookBound) {
        return Notebook(dir_.filePath("notebook"), state_.settings.address, positioner, bound);
    }
    QTreeWidget& Runs() { return *page_->NotebookRuns().List(); }
    // Every cell of the notebook's list, row by row.
    std::vector<QStringList> RunRows() {
        std::vector<QStringList> rows;
        for (int i = 0; i < Runs().topLevelItemCount(); ++i) {
            QStringList cells;
            for (int column = 0; column < Runs().columnCount(); ++column)
                cells << Runs().topLevelItem(i)->text(column);
            rows.push_back(cells);
        }
        return rows;
    }

    // Members are destroyed from the last to the first: dialog_ goes before window_, which takes
    // the page with it, and both go before the pool, the state and the temporary folder they were
    // built on.
    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    core::AppState state_;
    core::ConnectionPool pool_;
    QWidget window_;
    TestPidPage* page_ = nullptr;
    std::unique_ptr<Tfparamfft> dialog_;
    QStringList log_;
    int reinits_ = 0;
    int settingsReads_ = 0;
    int correctorWrites_ = 0;
};

// One pair of field texts with the single line it must log. The last two members tell how far the
// run got, as the count and the period are stored while the checks are still going on.
struct RefusalCase {
    const char* name;
    const char* duration;
    const char* period;
    const char* line;
    int measureCount;     // after the run
    double samplePeriod;  // after the run
};

class RunRefusals : public TestPidPageTest, public testing::WithParamInterface<RefusalCase> {};

// Every socket is lent elsewhere, so a run that gets past the checks stops at the pool.
TEST_P(RunRefusals, LogTheirLineAndSendNothing) {
    const RefusalCase& c = GetParam();
    // The leases live until the end of the test, so no socket comes back to the pool while the
    // button is clicked.
    std::vector<std::unique_ptr<core::SocketLease>> all;
    for (int i = 0; i < 10; ++i) all.push_back(std::make_unique<core::SocketLease>(pool_));
    // A value none of the cases types: finding 7 afterwards means that no period was stored.
    page_->Data().SamplePeriod = 7;
    Type("Edit_duration", c.duration);
    Type("Edit_period", c.period);
    Find("BitBtn2").click();
    EXPECT_EQ(log_, QStringList{c.line});
    EXPECT_EQ(page_->Data().MeasureCount, c.measureCount);
    EXPECT_DOUBLE_EQ(page_->Data().SamplePeriod, c.samplePeriod);
    // A refused run must leave the button ready for the next attempt.
    EXPECT_TRUE(Find("BitBtn2").isEnabled());
}

// The count is duration / period + 1: 1.2 / 0.05 gives 25, 0.3999 / 0.0001 gives 4000, the largest
// accepted, and 0.4 / 0.0001 gives 4001, stored even though it is refused. A decimal comma is no
// number and leaves the period alone, whereas 0 and -0.05 are stored before they are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunRefusals,
    testing::Values(RefusalCase{"duration", "1,2", "0.05", "duration value not valide", 0, 7},
                    RefusalCase{"commaPeriod", "1.2", "0,05", "periodicity value not valide", 0, 7},
                    RefusalCase{"zeroPeriod", "1.2", "0",
                                "periodicity value not valide: it must be above 0", 0, 0},
                    RefusalCase{"negativePeriod", "1.2", "-0.05",
                                "periodicity value not valide: it must be above 0", 0, -0.05},
                    RefusalCase{"tooMany", "0.4", "0.0001", "Too much mesures(>4000 )", 4001,
                                0.0001},
                    RefusalCase{"fourThousand", "0.3999", "0.0001",
                                "No socket usable for \"Test\" function", 4000, 0.0001},
                    RefusalCase{"twentyFive", "1.2", "0.05",
                                "No socket usable for \"Test\" function", 25, 0.05}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The start move needs a slot: an empty list selects none.
TEST_F(TestPidPageTest, WithoutASelectedAxisNothingIsSent) {
    // Clearing and then typing the name leaves the right text in the edit but no entry behind it,
    // so the current index is -1.
    Find<QComboBox>("ComboBox5").clear();
    Find<QComboBox>("ComboBox5").setEditText("GROUP1.POS");
    Find("BitBtn2").click();
    EXPECT_EQ(log_, QStringList{"No axis selected: \"GROUP1.POS\" is not an entry of the list"});
    // The fields as they stand at the start already gave 25 measures, so the axis is checked after
    // the count. The missing pool message shows that it is checked before a socket is asked for.
    EXPECT_EQ(page_->Data().MeasureCount, 25);
}

TEST_F(TestPidPageTest, BeforeAnyTestOnlyTheTwoSpectraAreHidden) {
    for (int i = 0; i < kSeriesCount; ++i) {
        const auto series = static_cast<Series>(i);
        // Visible here does not mean filled: the graphs are switched on while they hold no point.
        // Once a test is shown, the view buttons decide, as the next test checks.
        EXPECT_EQ(Shown(series), series != Series::kFftTheoretical && series != Series::kFftError)
            << i;
        EXPECT_EQ(Points(series), 0) << i;
    }
    EXPECT_EQ(page_->Charts().Chart1()->height(), 185);
}

// The table itself is tested without widgets; here the buttons drive the charts.
TEST_F(TestPidPageTest, ViewButtonsChooseTheSeriesAndTheChartHeights) {
    ShowTestOf25();
    // Compares every series with the list, so one shown too many fails as surely as one missing.
    // The first that differs is named by its number.
    auto only = [this](std::initializer_list<Series> shown) {
        for (int i = 0; i < kSeriesCount; ++i) {
            const auto series = static_cast<Series>(i);
            if (Shown(series) != (std::find(shown.begin(), shown.end(), series) != shown.end())) {
                return testing::AssertionFailure() << "series " << i;
            }
        }
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(only({Series::kMeasured, Series::kFftMeasured}));
    EXPECT_EQ(page_->Charts().Chart1()->height(), 185);
    Find("SB_valid_speed").click();
    // Speed replaces the position curve by its speed and leaves the spectrum alone.
    EXPECT_TRUE(only({Series::kMeasuredSpeed, Series::kFftMeasured}));
    Find("SB_valid_theorical").click();
    // One button brings in two curves: the setpoint's speed and its spectrum.
    EXPECT_TRUE(only({Series::kMeasuredSpeed, Series::kTheoreticalSpeed, Series::kFftMeasured,
                      Series::kFftTheoretical}));
    Find("SB_valid_FFT").click();
    EXPECT_TRUE(only({Series::kMeasuredSpeed, Series::kTheoreticalSpeed}));
    EXPECT_FALSE(page_->Charts().Chart2()->isVisible());
    // Without the spectrum below it, the upper chart grows from 185 to 342 pixels.
    EXPECT_EQ(page_->Charts().Chart1()->height(), 342);
    // The buttons toggle, so these clicks switch setpoint and measured off and the spectrum on
    // again. The lower chart returns with its height although no curve is left in it.
    Find("SB_valid_theorical").click();
    Find("SB_valid_mesured").click();
    Find("SB_valid_FFT").click();
    EXPECT_TRUE(only({}));
    EXPECT_TRUE(page_->Charts().Chart2()->isVisible());
    EXPECT_EQ(page_->Charts().Chart1()->height(), 185);
}

TEST_F(TestPidPageTest, ComplexGreysTheLengthAndSpeedFields) {
    Find<QRadioButton>("RadioGroup1Complex").click();
    // Looked up as QWidget because the names cover labels and edits alike.
    for (const char* name : {"Label_lenght", "Label_speed", "Edit_speed", "Edit_lenght"}) {
        EXPECT_FALSE(Find<QWidget>(name).isEnabled()) << name;
    }
    Find<QRadioButton>("RadioGroup1Simple").click();
    for (const char* name : {"Label_lenght", "Label_speed", "Edit_speed", "Edit_lenght"}) {
        EXPECT_TRUE(Find<QWidget>(name).isEnabled()) << name;
    }
}

TEST_F(TestPidPageTest, ReinitIsTheMainWindowsReinitAll) {
    Find("BitBtn7").click();
    // The count comes from the callback given to Connect in SetUp, and one click must call it
    // once.
    EXPECT_EQ(reinits_, 1);
}

TEST_F(TestPidPageTest, EveryControlIsNamedOnTheAccessibilityBus) {
    for (QWidget* widget : window_.findChildren<QWidget*>()) {
        // An editable combo box makes a line edit inside itself; the name that counts is the
        // list's.
        if (qobject_cast<QComboBox*>(widget->parent())) continue;  // the list's own edit
        if (qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
            qobject_cast<QRadioButton*>(widget) || qobject_cast<QCustomPlot*>(widget)) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
        }
    }
    // The buddy ties the label to its edit, so that the label's shortcut and its text lead to the
    // field.
    EXPECT_EQ(Find<QLabel>("Label_lenght").buddy(), &Find<QLineEdit>("Edit_lenght"));
}

TEST_F(TestPidPageTest, SavedMeasuresLoadBackIntoFieldsLogAndCharts) {
    ShowTestOf25();
    const QString path = SaveAs("test.MES");
    const QByteArray bytes = ReadFileBytes(path);
    // Ten header lines, the count of measures being the last, and 25 rows.
    EXPECT_EQ(bytes.count("\r\n"), 35);
    EXPECT_TRUE(bytes.contains("\r\nNB MEASURES : 25\r\n0.000000 "));
    EXPECT_EQ(dialogs_->Interactions().front().details,
              (QStringList{"Measures (*.MES);;All (*.*)", "MES", QString()}));

    // Fields, count and log are spoiled first, so that whatever is right afterwards can only have
    // come from the file.
    Type("Edit_period", "9");
    Type("Edit_startposition", "5");
    Find<QComboBox>("ComboBox5").setEditText("other");
    page_->Data().MeasureCount = 0;
    log_ = QStringList{"earlier"};
    Load(path);
    // Just the ten header lines: loading clears the log, and "earlier" is gone.
    ASSERT_EQ(log_.size(), 10);
    EXPECT_EQ(log_[0], "AXIS NAME : GROUP1.POS");
    EXPECT_EQ(log_[9], "NB MEASURES : 25");
    EXPECT_EQ(Find<QComboBox>("ComboBox5").currentText(), "GROUP1.POS");
    // The fields take the text as the file has it, with its four decimals, and not a number
    // formatted anew.
    EXPECT_EQ(Find<QLineEdit>("Edit_period").text(), "0.0500");
    EXPECT_EQ(Find<QLineEdit>("Edit_startposition").text(), "0000.000000");
    EXPECT_EQ(page_->Data().MeasureCount, 25);
    EXPECT_DOUBLE_EQ(page_->Data().SamplePeriod, 0.05);
    for (Series s : {Series::kTheoretical, Series::kMeasured, Series::kError}) {
        EXPECT_EQ(Points(s), 25);
    }
    // A speed needs two neighbouring samples, so 25 positions give 24 speeds.
    for (Series s : {Series::kTheoreticalSpeed, Series::kMeasuredSpeed, Series::kErrorSpeed}) {
        EXPECT_EQ(Points(s), 24);
    }
    EXPECT_EQ(Points(Series::kFftMeasured), 12);
    EXPECT_FALSE(LoadIsRed());
    EXPECT_TRUE(dialogs_->Messages().isEmpty());

    // Saving what was loaded gives as many lines again: no row is lost or added on the way round.
    const QString again = SaveAs("again.MES");
    EXPECT_EQ(ReadFileBytes(again).count("\r\n"), 35);
}

// Loading selects the file's axis in the list, so that a "Test" after it moves the axis it names;
// a file of an axis that is not an entry is refused and charts nothing.
TEST_F(TestPidPageTest, LoadSelectsTheFilesAxisOrRefusesOneThatIsNoEntry) {
    auto& list = Find<QComboBox>("ComboBox5");
    // A second entry, with AxisCount raised to match, gives the load something to switch to.
    list.addItem("GROUP2.POS");
    state_.AxisCount = 2;
    ShowTestOf25();
    const QString path = SaveAs("group1.MES");
    QByteArray bytes = ReadFileBytes(path);
    // QByteArray::replace changes `bytes` itself, so the later replacement has to look for GROUP2
    // and no longer for GROUP1.
    ASSERT_TRUE(
        WriteFileBytes(path, bytes.replace("AXIS NAME : GROUP1.POS", "AXIS NAME : GROUP2.POS")));
    // Back to the first entry, so that index 1 afterwards is the load's doing.
    list.setCurrentIndex(0);
    Load(path);
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_EQ(list.currentText(), "GROUP2.POS");

    ASSERT_TRUE(
        WriteFileBytes(path, bytes.replace("AXIS NAME : GROUP2.POS", "AXIS NAME : GROUP7.POS")));
    list.setCurrentIndex(0);
    // The charts still hold the load before; emptied, they show whether the refused file drew
    // anything.
    page_->Charts().Clear();
    Load(path);
    EXPECT_EQ(list.currentText(), "GROUP1.POS");
    EXPECT_EQ(Points(Series::kMeasured), 0);
    EXPECT_EQ(
        dialogs_->Messages(),
        QStringList{path +
                    ": the axis \"GROUP7.POS\" is not an entry of the list; nothing is charted"});
    EXPECT_FALSE(LoadIsRed());
}

// The ten header lines with the count as given, whether or not it fits the rows a test appends.
// The files that disagree with themselves are made this way.
QByteArray Header(const QByteArray& count) {
    return "AXIS NAME : GROUP1.POS\r\nSTART POSITION : 0\r\nPERIOD : 0.1\r\nSPEED : 1\r\n"
           "DURATION : 1\r\nLENGTH : 1\r\n\r\ndate\r\n\r\nNB MEASURES : " +
           count + "\r\n";
}

TEST_F(TestPidPageTest, NoMeasuresEmptyTheCharts) {
    // Filled first, so that the empty charts below are the file's doing. A count of 0 is a valid
    // file and not an error.
    ShowTestOf25();
    const QString path = dir_.filePath("none.MES");
    ASSERT_TRUE(WriteFileBytes(path, Header("0")));
    Load(path);
    for (int i = 0; i < kSeriesCount; ++i) EXPECT_EQ(Points(static_cast<Series>(i)), 0) << i;
    EXPECT_EQ(page_->Data().MeasureCount, 0);
    EXPECT_FALSE(LoadIsRed());
}

TEST_F(TestPidPageTest, OddFilesSayWhyAndKeepWhatWasRead) {
    // The three files are loaded one after the other on the same page. The messages add up, one
    // per file, hence the indexes 0, 1 and 2.
    ShowTestOf25();
    const QString tooMany = dir_.filePath("many.MES");
    // One above the limit: refused on the header alone, before the charts or the count are
    // touched.
    ASSERT_TRUE(WriteFileBytes(tooMany, Header("5001")));
    Load(tooMany);
    EXPECT_EQ(dialogs_->Messages().value(0),
              tooMany + ": 5001 measures: at most 5000 can be loaded");
    EXPECT_EQ(Points(Series::kTheoretical), 25);  // the charts as they were
    EXPECT_EQ(page_->Data().MeasureCount, 25);
    EXPECT_FALSE(LoadIsRed());

    const QString shortFile = dir_.filePath("short.MES");
    // Twelve announced and two present: both are charted, which leaves one speed between them.
    ASSERT_TRUE(WriteFileBytes(shortFile, Header("12") + "0 1 2 3\r\n0.1 2 3 4\r\n"));
    Load(shortFile);
    EXPECT_EQ(dialogs_->Messages().value(1),
              shortFile + ": The file ends after 2 of its 12 measures");
    EXPECT_EQ(Points(Series::kTheoretical), 2);
    EXPECT_EQ(Points(Series::kMeasuredSpeed), 1);
    EXPECT_FALSE(LoadIsRed());

    const QString badRow = dir_.filePath("bad.MES");
    // The x is the third field of the second row. The row before it stays charted, and this time
    // the button turns red.
    ASSERT_TRUE(WriteFileBytes(badRow, Header("3") + "0 1 2 3\r\n0.1 2 x 4\r\n"));
    Load(badRow);
    EXPECT_EQ(dialogs_->Messages().value(2), badRow + ": Measure 2: field 3 is not a number");
    EXPECT_EQ(Points(Series::kTheoretical), 1);
    EXPECT_TRUE(LoadIsRed());
}

// A file's bytes and the number of runs the notebook must hold after loading it.
struct LoadCase {
    const char* name;
    QByteArray bytes;
    std::size_t kept;
};

// Prints the name alone; GoogleTest would otherwise dump the members.
void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class LoadsKept : public TestPidPageTest, public testing::WithParamInterface<LoadCase> {};

// Only a file read whole is kept, in the notebook of the axis it names.
TEST_P(LoadsKept, OnlyWhenReadWhole) {
    const LoadCase& c = GetParam();
    UseNotebook();
    const QString path = dir_.filePath("file.MES");
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    Load(path);
    // Checked on disk and in the list on the page, which could differ if only one of them were
    // updated.
    EXPECT_EQ(NotebookOf("GROUP1.POS").List().size(), c.kept);
    EXPECT_EQ(Runs().topLevelItemCount(), static_cast<int>(c.kept));
}

// Being charted is not enough to be kept: the "short" and "badRow" files put their readable rows
// on the charts, as the test above shows, yet leave no entry. The period of 0 and the cut header
// are refused likewise.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadsKept,
    testing::Values(LoadCase{"whole", Header("2") + "0 1 2 3\r\n0.1 2 3 4\r\n", 1},
                    LoadCase{"headerCut", "AXIS NAME : GROUP1.POS\r\nSTART POSITION : 0\r\n", 0},
                    LoadCase{"zeroPeriod",
                             Header("2").replace("PERIOD : 0.1", "PERIOD : 0") + "0 1 2 3\r\n", 0},
                    LoadCase{"tooMany", Header("5001"), 0},
                    LoadCase{"short", Header("12") + "0 1 2 3\r\n0.1 2 3 4\r\n", 0},
                    LoadCase{"badRow", Header("3") + "0 1 2 3\r\n0.1 2 x 4\r\n", 0}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(TestPidPageTest, ALoadedFileIsKeptWithItsFieldsFiguresAndOriginButNoGains) {
    ShowTestOf25();
    const QString path = SaveAs("test.MES");
    UseNotebook();
    // The list's text differs from the axis in the file, so a run kept under the text of the list
    // would end up in the notebook of "other", checked empty below.
    Find<QComboBox>("ComboBox5").setEditText("other");
    const QDateTime before = QDateTime::currentDateTime();
    Load(path);
    const QDateTime after = QDateTime::currentDateTime();

    QStringList skipped;
    const std::vector<NotebookRun> runs = NotebookOf("GROUP1.POS").List(&skipped);
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join('\n').toStdString();
    ASSERT_EQ(runs.size(), 1u);
    const NotebookRun& run = runs[0];
    EXPECT_EQ(run.loadedFrom, path);
    EXPECT_EQ(run.settings, RunSettings{});
    EXPECT_EQ(settingsReads_, 0) << "the controller's present gains are not the file's";
    // The two times bracket the load; the date may lie one millisecond before the first.
    EXPECT_GE(run.date, before.addMSecs(-1));
    EXPECT_LE(run.date, after);
    EXPECT_EQ(run.test.axis, "GROUP1.POS");
    EXPECT_EQ(run.test.start, "0000.000000");
    EXPECT_EQ(run.test.period, "0.0500");
    EXPECT_EQ(run.test.duration, "1.2");
    EXPECT_EQ(run.samplePeriod, 0.05);
    EXPECT_EQ(run.measureCount, 25);
    // From the error column of ShowTestOf25: the peak is the size of the -2.5, and the root mean
    // square is sqrt((6.25 + 24 * 0.000001) / 25), about 0.500001. The position stays 0.001 below
    // the setpoint, so there is no overshoot.
    EXPECT_DOUBLE_EQ(run.summary.peakError, 2.5);
    EXPECT_DOUBLE_EQ(run.summary.rmsError, std::sqrt((2.5 * 2.5 + 24 * 1e-6) / 25));
    EXPECT_EQ(run.summary.overshoot, 0);
    double peak = 0;  // the charted error spectrum's largest bin above 0 Hz
    for (const QCPGraphData& bin : *Graph(Series::kFftError).data()) {
        // The bin at 0 Hz holds the mean of the error and no oscillation, so it is left out here
        // as in the summary.
        if (bin.key > 0 && bin.value > peak) peak = bin.value;
    }
    EXPECT_GT(peak, 0);
    EXPECT_DOUBLE_EQ(run.summary.peakMagnitude, peak);
    EXPECT_TRUE(NotebookOf("other").List().empty());

    ASSERT_EQ(Runs().topLevelItemCount(), 1);
    EXPECT_EQ(Runs().topLevelItem(0)->text(1), "— (loaded file)");
}

TEST_F(TestPidPageTest, ALoadedRunIsLaidOverExportedAndDeletedButRevertSendsNothing) {
    ShowTestOf25();
    const QString path = SaveAs("test.MES");
    UseNotebook();
    Load(path);
    ASSERT_EQ(Runs().topLevelItemCount(), 1);
    QTreeWidgetItem* item = Runs().topLevelItem(0);
    // Revert and Delete work on the current row, while the overlay follows the tick in the first
    // column.
    Runs().setCurrentItem(item);
    // The save and load before have left entries of their own, so the count is compared and not
    // expected to be zero.
    const std::size_t interactions = dialogs_->Interactions().size();
    log_.clear();
    Find("NotebookRevert").click();
    EXPECT_EQ(
        log_,
        QStringList{QStringLiteral("Notebook: the run of %1 holds no gains: it was loaded from %2")
                        .arg(item->text(0), path)});
    EXPECT_EQ(dialogs_->Interactions().size(), interactions) << "a confirmation was asked";
    EXPECT_EQ(settingsReads_, 0);
    EXPECT_EQ(correctorWrites_, 0);

    // The only run ticked takes the first overlay slot, with its 25 points read back from the
    // notebook.
    item->setCheckState(0, Qt::Checked);
    EXPECT_EQ(page_->Charts().OverlayGraph(0, Series::kMeasured)->data()->size(), 25);
    dialogs_->QueueFileName(dir_.filePath("runs.csv"));
    Find("NotebookExport").click();
    // One file name gives two files: the samples under a heading line, and beside them a summary
    // with a heading and one line per run.
    EXPECT_EQ(ReadFileBytes(dir_.filePath("runs.csv")).count('\n'), 1 + 25);
    EXPECT_EQ(ReadFileBytes(dir_.filePath("runs-summary.csv")).count('\n'), 1 + 1);

    // The confirmation has to be queued before the click. Deleting removes the row, so `item` is
    // not used after this.
    dialogs_->QueueConfirm(true);
    Find("NotebookDelete").click();
    EXPECT_EQ(Runs().topLevelItemCount(), 0);
    EXPECT_TRUE(NotebookOf("GROUP1.POS").List().empty());
}

// A save killed before its rename leaves "<name>.XXXXXX" beside the operator's file; the next
// save of that file removes it, and nothing else of the folder.
TEST_F(TestPidPageTest, SaveRemovesTheLeftoversOfACutShortSave) {
    // Only the first name is a leftover of saved.MES: "backup1" has seven characters and not six,
    // and the third belongs to another file.
    for (const char* name : {"saved.MES.AbCdEf", "saved.MES.backup1", "other.MES.AbCdEf"}) {
        ASSERT_TRUE(WriteFileBytes(dir_.filePath(name), "cut"));
    }
    ShowTestOf25();
    SaveAs("saved.MES");
    EXPECT_EQ(QDir(dir_.path()).entryList({"*.MES*"}, QDir::Files, QDir::Name),
              QStringList({"other.MES.AbCdEf", "saved.MES", "saved.MES.backup1"}));
}

// Each run kept changes only its own row and those of the runs it drops or shares its second
// with: the list is then the one a new listing shows, the oldest run gone at the bound, runs of
// one second with their milliseconds, a damaged entry last.
TEST_F(TestPidPageTest, AKeptRunLeavesTheListANewListingWouldShow) {
    UseNotebook(3);
    TestSeries series;
    for (int i = 0; i < 4; ++i) series.Add(i * 0.1, i, i, 0, 0.1);
    const QDateTime second = QDateTime::fromString("2026-12-21T05:00:00.000", Qt::ISODateWithMs);
    NotebookRun damaged;
    damaged.date = second.addSecs(-60);
    Notebook notebook = NotebookOf("GROUP1.POS", 3);
    ASSERT_TRUE(notebook.Add(damaged, series));
    // The id is read after Add, as it names the sidecar that is then damaged by hand.
    const QString sidecar = notebook.folder() + '/' + damaged.id + ".ini";
    QString text = QString::fromUtf8(ReadFileBytes(sidecar));
    text.replace(QRegularExpression("PeakError=[^\n]*"), "PeakError=nan");
    ASSERT_TRUE(WriteFileBytes(sidecar, text.toUtf8()));
    page_->NotebookRuns().Show(NotebookOf("GROUP1.POS", 3));
    // At a bound of 3 the fourth run pushes out the one of -7 s. The run at 120 ms has the second
    // to itself until the one at 870 ms arrives, and its row must then change to show
    // milliseconds.
    for (const QDateTime& date :
         {second.addSecs(-7), second.addMSecs(120), second.addSecs(-3), second.addMSecs(870)}) {
        NotebookRun run;
        run.date = date;
        page_->NotebookRuns().Keep(NotebookOf("GROUP1.POS", 3), run, series);
    }
    const std::vector<QStringList> kept = RunRows();
    // Three good runs and the damaged one: the damaged entry is the oldest of all, yet it neither
    // uses up the bound nor is dropped by it.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[1][0], second.addMSecs(120).toLocalTime().toString("yyyy-MM-dd HH:mm:ss.zzz"));
    EXPECT_TRUE(kept[3][1].startsWith("damaged: ")) << kept[3][1].toStdString();
    // Lists the folder afresh; the rows changed one by one must equal it cell for cell.
    page_->NotebookRuns().Show(NotebookOf("GROUP1.POS", 3));
    EXPECT_EQ(RunRows(), kept);
}

// A sidecar no reading takes (a figure of "nan") is listed with why, and "Delete" removes it.
// Two runs of the same second are told apart by their milliseconds; a run alone in its second
// keeps the short date.
TEST_F(TestPidPageTest, RunsOfTheSameSecondShowTheirMilliseconds) {
    UseNotebook();
    Notebook notebook = NotebookOf("GROUP1.POS");
    TestSeries series;
    for (int i = 0; i < 4; ++i) series.Add(i * 0.1, i, i, 0, 0.1);
    const QDateTime second = QDateTime::fromString("2026-12-21T05:00:00.000", Qt::ISODateWithMs);
    // Added out of order on purpose: the list puts the newest first, whatever the order of adding.
    for (const QDateTime& date : {second.addMSecs(120), second.addMSecs(870), second.addSecs(-7)}) {
        NotebookRun run;
        run.date = date;
        run.positioner = "GROUP1.POS";
        ASSERT_TRUE(notebook.Add(run, series)) << notebook.errorString().toStdString();
    }
    // The runs were added through a notebook of the test's own, so the page has to list the folder
    // again to show them.
    page_->NotebookRuns().Show(NotebookOf("GROUP1.POS"));
    QStringList dates;
    for (int i = 0; i < Runs().topLevelItemCount(); ++i) dates << Runs().topLevelItem(i)->text(0);
    // The list shows local time, so the expected texts are converted too and hold in any time
    // zone.
    const auto local = [](const QDateTime& date, const char* format) {
        return date.toLocalTime().toString(format);
    };
    EXPECT_EQ(dates, QStringList({local(second.addMSecs(870), "yyyy-MM-dd HH:mm:ss.zzz"),
                                  local(second.addMSecs(120), "yyyy-MM-dd HH:mm:ss.zzz"),
                                  local(second.addSecs(-7), "yyyy-MM-dd HH:mm:ss")}));
}

TEST_F(TestPidPageTest, ADamagedNotebookEntryIsListedAndCanBeDeleted) {
    ShowTestOf25();
    const QString path = SaveAs("test.MES");
    UseNotebook();
    Load(path);
    ASSERT_EQ(Runs().topLevelItemCount(), 1);
    const QString folder = NotebookOf("GROUP1.POS").folder();
    // The load kept one run, so the only .ini file in the folder is its sidecar.
    const QString sidecar = folder + '/' + QDir(folder).entryList({"*.ini"}).value(0);
    QString text = QString::fromUtf8(ReadFileBytes(sidecar));
    text.replace(QRegularExpression("PeakError=[^\n]*"), "PeakError=nan");
    ASSERT_TRUE(WriteFileBytes(sidecar, text.toUtf8()));
    // The file was changed behind the page's back; listing again makes it read the damaged figure.
    page_->NotebookRuns().Show(NotebookOf("GROUP1.POS"));
    ASSERT_EQ(Runs().topLevelItemCount(), 1);
    QTreeWidgetItem* item = Runs().topLevelItem(0);
    EXPECT_TRUE(item->text(1).startsWith("damaged: [Summary] PeakError not a"))
        << item->text(1).toStdString();

    Runs().setCurrentItem(item);
    dialogs_->QueueConfirm(true);
    Find("NotebookDelete").click();
    EXPECT_EQ(Runs().topLevelItemCount(), 0);
    // Nothing may be left, so the run's measures must go together with its sidecar even though the
    // sidecar can't be read.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty())
        << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
}

// An error resonating at 80 Hz: a whole file is looked at for a notch as a run is, a file cut
// short is not.
TEST_F(TestPidPageTest, AFileLoadedWholeIsLookedAtForANotch) {
    QStringList offeredTo;
    page_->SetNotchOffer([&](const QString& positioner, const NotchProposal& notch) {
        offeredTo << positioner;
        EXPECT_NEAR(notch.frequency, 80, 2);
    });
    TestSeries series;
    // A fixed start value and unsigned arithmetic, which wraps round, give the same noise on every
    // run. Its top 16 bits are scaled to between 0 and 0.0001, a hundredth of the sine's
    // amplitude.
    std::uint32_t noise = 1;
    for (int i = 0; i < 1000; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = i * 0.001;
        const double error =
            0.01 * std::sin(2 * std::numbers::pi * 80 * t) + 1e-4 * (noise >> 16) / 65536.0;
        // 1000 samples of 0.001 s hold 80 full periods of the resonance, and the setpoint stands
        // still at 1.
        series.Add(t, 1, 1 - error, error, 0.001);
    }
    const MeasuresFields fields{"GROUP1.POS", "0", "0.001", "1", "1", "1"};
    const QByteArray whole = *WriteMeasures(fields, series, "date");
    const QString path = dir_.filePath("resonance.MES");
    // Announcing 1001 measures over 1000 rows makes the file one short. The copy is needed because
    // replace changes the array it is called on, and `whole` is loaded next.
    ASSERT_TRUE(WriteFileBytes(
        path, QByteArray(whole).replace("NB MEASURES : 1000", "NB MEASURES : 1001")));
    Load(path);
    EXPECT_TRUE(offeredTo.isEmpty()) << "a file cut short";
    ASSERT_TRUE(WriteFileBytes(path, whole));
    Load(path);
    // Exactly one offer in all: the cut file made none, and the whole one goes to the axis named
    // in it.
    EXPECT_EQ(offeredTo, QStringList{"GROUP1.POS"});
    EXPECT_TRUE(log_.join('\n').contains("Resonance in the following error"))
        << log_.join('\n').toStdString();
}

TEST_F(TestPidPageTest, CancelledDialogsChangeNothing) {
    ShowTestOf25();
    // No file name is queued, so both dialogs end as cancelled: nothing is written and the charts
    // keep their points.
    page_->BitBtn5Click();
    page_->BitBtn_loadClick();
    EXPECT_EQ(Points(Series::kTheoretical), 25);
    EXPECT_TRUE(QDir(dir_.path()).entryList({"*.MES"}).isEmpty());
}

TEST_F(TestPidPageTest, ParametersDialogWithoutSettingsShowsFiftyAndATickedBox) {
    // The function runs in place of the modal loop. It shows the dialog, checks it, presses its
    // button, and its return value becomes the dialog's result.
    dialogs_->QueueModal([](QWidget* window) {
        auto* dialog = static_cast<QDialog*>(window);
        dialog->show();
        EXPECT_EQ(dialog->findChild<QLineEdit*>("Edit1")->text(), "50");
        EXPECT_TRUE(dialog->findChild<QCheckBox*>("CheckBox1")->isChecked());
        dialog->findChild<QPushButton*>("BitBtn2")->click();
        return dialog->result();
    });
    Find("BitBtn4").click();
    ASSERT_EQ(dialogs_->Interactions().size(), 1u);
    EXPECT_EQ(dialogs_->Interactions()[0].text, "fparamfft");
    // The default "none" tells a key that was never written from one holding a value.
    EXPECT_EQ(state_.settingsFile->ReadString("TESTPID", "DELAY", "none"), "50");
    EXPECT_EQ(state_.settingsFile->ReadString("TESTPID", "LOG", "none"), "1");
    EXPECT_EQ(page_->Data().AcquisitionDelay, 50);
    EXPECT_TRUE(page_->Charts().SpectrumLogarithmic());
}

TEST_F(TestPidPageTest, ParametersDialogStoresTheLeadingDigitsAndTheAxisKind) {
    dialog_->show();
    // Typed after show(), because showing the dialog loads the stored settings into its fields.
    dialog_->findChild<QLineEdit*>("Edit1")->setText("12.7");
    dialog_->findChild<QCheckBox*>("CheckBox1")->setChecked(false);
    dialog_->findChild<QPushButton*>("BitBtn2")->click();
    // Reading stops at the point: 12.7 gives 12, cut and not rounded to 13, and the file gets the
    // same number.
    EXPECT_EQ(page_->Data().AcquisitionDelay, 12);
    EXPECT_EQ(state_.settingsFile->ReadString("TESTPID", "DELAY", "none"), "12");
    EXPECT_EQ(state_.settingsFile->ReadString("TESTPID", "LOG", "none"), "0");
    EXPECT_FALSE(page_->Charts().SpectrumLogarithmic());
    EXPECT_FALSE(dialog_->isVisible());

    // Cancel writes nothing; what was loaded when it showed stays.
    state_.settingsFile->WriteInteger("TESTPID", "DELAY", 30);
    // Showing loads the 30 just written, in place of the 12 from before. Cancel discards the 99
    // that is typed, so 30 stays in the page's data and in the file.
    dialog_->show();
    dialog_->findChild<QLineEdit*>("Edit1")->setText("99");
    dialog_->findChild<QPushButton*>("BitBtn1")->click();
    EXPECT_EQ(page_->Data().AcquisitionDelay, 30);
    EXPECT_EQ(state_.settingsFile->ReadString("TESTPID", "DELAY", "none"), "30");
}

}  // namespace
}  // namespace quorvel::servotest
