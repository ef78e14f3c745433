// Message-box and action-dialog answers, their trace and the fault list.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "call_trace.h"
#include "setup_standin_fixture.h"

namespace {

using StandinMessageBox = StandinScratch;

// The tests treat this style as offering Yes, No and Cancel, with No as the default; the trace
// shows it in decimal as 291.
const uint32_t kConfirm = 0x123;

// Answers are taken in order from a comma-separated list, ignoring case and surrounding spaces;
// "enter" picks the default button.
TEST_F(StandinMessageBox, AnswersComeFromTheListInOrder) {
    ScopedTrace trace(scratch_ / "trace");
    StandinSetAnswers(" Yes ,no,CANCEL,enter,ok");
    EXPECT_EQ(MessageBoxA(nullptr, "q1", "t", kConfirm), kIdYes);
    EXPECT_EQ(MessageBoxA(nullptr, "q2", "t", kConfirm), kIdNo);
    EXPECT_EQ(MessageBoxA(nullptr, "q3", "t", kConfirm), kIdCancel);
    EXPECT_EQ(MessageBoxA(nullptr, "q4", "t", kConfirm), kIdNo);  // Enter: the second button
    // Style 0x40 offers OK; the trace records it as 64.
    EXPECT_EQ(MessageBoxA(nullptr, "done", "t", 0x40), kIdOk);
    const std::vector<PlatformCall> boxes = trace.Calls("MessageBoxA");
    ASSERT_EQ(boxes.size(), 5u);
    // The traced arguments are the owner or "(null)", the text, the caption and the style in
    // decimal.
    EXPECT_EQ(boxes[3].arguments, (std::vector<std::string>{"(null)", "q4", "t", "291"}));
    EXPECT_EQ(boxes[4].arguments.at(3), "64");
    EXPECT_EQ(boxes[2].result, kIdCancel);
}

TEST_F(StandinMessageBox, UsedUpOrForeignAnswersTakeTheDefaultButton) {
    StandinSetAnswers("ok");
    // An answer the box has no button for, or an empty list, gives the default button: No for
    // kConfirm, Yes for style 0x03, OK for 0x10.
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", kConfirm), kIdNo);    // no OK button here
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", kConfirm), kIdNo);    // list used up
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", 0x03), kIdYes);       // first button default
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", 0x10), kIdOk);
}

TEST_F(StandinMessageBox, FailedBoxAnswersZeroAndKeepsTheNextAnswer) {
    StandinSetAnswers("yes");
    // The 1 picks the first MessageBoxA call. The failed box answers 0 without taking "yes" from
    // the list, so the second box still gets it.
    StandinFailCall("MessageBoxA", 1, 0, 0);
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", kConfirm), 0);
    EXPECT_EQ(StandinInjectedCount(), 1);
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", kConfirm), kIdYes);
}

// Each trace line holds the name, whether a fault fired and the result, then the arguments; tab is
// written as \t and backslash as \\.
TEST_F(StandinMessageBox, TheTraceHasOneEscapedLinePerBox) {
    const std::filesystem::path log = scratch_ / "trace";
    {
        // The trace closes at the end of this block, before the log is read.
        ScopedTrace trace(log);
        StandinSetAnswers("cancel");
        // The 2 makes the second box fail: its line shows fault flag 1 and result 0, while the
        // first box answered the cancel from the list.
        StandinFailCall("MessageBoxA", 2, 0, 0);
        MessageBoxA(nullptr, "two\tparts\\", "Title", kConfirm);
        int owner = 0;
        // A non-null owner is traced as the word owner, and a null caption as (null).
        MessageBoxA(&owner, "failed", nullptr, 0x10);
    }
    EXPECT_EQ(ReadAll(log), "MessageBoxA\t0\t2\t(null)\ttwo\\tparts\\\\\tTitle\t291\n"
                            "MessageBoxA\t1\t0\towner\tfailed\t(null)\t16\n");
}

using StandinActionDialog = StandinScratch;

// Runs one dialog shown with `action`; returns its result.
int32_t RunDialog(int32_t action, int32_t makeDefault, HotSyncActionDlg *dlg) {
    // The dialog is constructed, given the shown values, run and destroyed; callers then read
    // actionIndex and makeDefault from dlg as the run left them.
    EXPECT_EQ(ConstructHotSyncActionDlg(dlg, nullptr), 0);
    dlg->conduitName = "Lenfol";
    dlg->actionIndex = action;
    dlg->makeDefault = makeDefault;
    int32_t result = RunHotSyncActionDlg(dlg);
    DestroyHotSyncActionDlg(dlg);
    return result;
}

TEST_F(StandinActionDialog, AnswersSetActionAndDefault) {
    ScopedTrace trace(scratch_ / "trace");
    // "ok" keeps the shown action and switch. "ok:2" sets action 2 and clears the switch.
    // "ok:1:default" sets action 1 and the switch. "cancel" keeps what was shown.
    StandinSetAnswers("ok,ok:2,ok:1:default,cancel");
    HotSyncActionDlg dlg;
    EXPECT_EQ(RunDialog(3, 1, &dlg), kDialogOk);
    EXPECT_EQ(dlg.actionIndex, 3);
    EXPECT_EQ(dlg.makeDefault, 1);
    EXPECT_EQ(RunDialog(3, 1, &dlg), kDialogOk);
    EXPECT_EQ(dlg.actionIndex, 2);
    EXPECT_EQ(dlg.makeDefault, 0);
    EXPECT_EQ(RunDialog(2, 0, &dlg), kDialogOk);
    EXPECT_EQ(dlg.actionIndex, 1);
    EXPECT_EQ(dlg.makeDefault, 1);
    EXPECT_EQ(RunDialog(2, 0, &dlg), kDialogCancel);
    EXPECT_EQ(dlg.actionIndex, 2);
    // Shown: name, action, make-default; then the action and switch it left.
    const std::vector<PlatformCall> dialogs = trace.Calls("RunHotSyncActionDlg");
    ASSERT_EQ(dialogs.size(), 4u);
    // The arguments are the name, the shown action and switch, then the resulting action and
    // switch.
    EXPECT_EQ(dialogs[0].arguments, (std::vector<std::string>{"Lenfol", "3", "1", "3", "1"}));
    EXPECT_EQ(dialogs[2].arguments, (std::vector<std::string>{"Lenfol", "2", "0", "1", "1"}));
    EXPECT_EQ(dialogs[3].result, kDialogCancel);
    // Every dialog that ran was destroyed again.
    EXPECT_EQ(StandinLiveDialogCount(), 0);
}

TEST_F(StandinActionDialog, MalformedOrMissingAnswersCancel) {
    // Five answers, each refused: ok:4 is out of range, x is no number, always is no known flag,
    // yes belongs to message boxes and ok: has no action. The sixth run finds the list used up.
    // Each cancel leaves actionIndex as shown.
    StandinSetAnswers("ok:4,ok:x,ok:2:always,yes,ok:");
    HotSyncActionDlg dlg;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RunDialog(3, 0, &dlg), kDialogCancel);
        EXPECT_EQ(dlg.actionIndex, 3);
    }
}

TEST_F(StandinActionDialog, InjectedFailures) {
    // A failed construction returns the injected status and counts no live dialog; running the
    // never-constructed dlg must not answer OK.
    StandinFailCall("ConstructHotSyncActionDlg", 1, 0x4011, 0);
    HotSyncActionDlg dlg{};
    EXPECT_EQ(ConstructHotSyncActionDlg(&dlg, nullptr), 0x4011);
    EXPECT_EQ(StandinLiveDialogCount(), 0);
    // The call counter counts both initializations.
    EXPECT_EQ(InitPdcmn5DLL(), 0);
    EXPECT_EQ(InitPdcmn5DLL(), 0);
    EXPECT_EQ(StandinCallCount("InitPdcmn5DLL"), 2);
    EXPECT_NE(RunHotSyncActionDlg(&dlg), kDialogOk);  // never constructed
}

// Standard input is a pseudo-terminal while it lives, so the boxes and the
// dialog ask there once the answers list is used up.
class Terminal {
public:
    // Opens a pseudo-terminal pair and puts its slave end on descriptor 0, keeping the old
    // standard input in saved_. If any step fails, Ready reports false.
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const int terminal = open(ptsname(master_), O_RDWR | O_NOCTTY);
        saved_ = dup(0);
        if (terminal >= 0 && saved_ >= 0) dup2(terminal, 0);
        if (terminal >= 0) close(terminal);
    }
    ~Terminal() {
        // Restores the saved standard input before closing the master, then clears the end-of-file
        // and error flags that stdin and std::cin may have picked up, so later reads work.
        if (saved_ >= 0) dup2(saved_, 0), close(saved_);
        if (master_ >= 0) close(master_);
        clearerr(stdin);
        std::cin.clear();
    }
    // True only once the old input is saved and descriptor 0 is a terminal.
    bool Ready() const { return saved_ >= 0 && isatty(0); }
    // Bytes written to the master arrive as typed lines on standard input.
    void Type(const std::string &lines) const {
        ASSERT_EQ(write(master_, lines.data(), lines.size()), ssize_t(lines.size()));
    }

private:
    int master_ = -1;
    int saved_ = -1;
};

// A line that names no answer is asked again; an empty one takes the default
// button, or OK in the dialog.
TEST_F(StandinActionDialog, TheTerminalAnswersOnceTheListIsUsedUp) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Ready());
    // Lets the boxes and the dialog fall back to the terminal once "yes" is used.
    StandinSetTerminalAnswers(1);
    StandinSetAnswers("yes");
    // The lines are consumed in order across the prompts below: maybe and ok:9 are asked again,
    // and the two empty lines take the defaults.
    terminal.Type("maybe\n YES \n\nok:9\nok:2:default\n\n");
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", kConfirm), kIdYes);  // from the list
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", kConfirm), kIdYes);  // "maybe", then "yes"
    EXPECT_EQ(MessageBoxA(nullptr, "q", "t", kConfirm), kIdNo);   // Enter: the second button
    HotSyncActionDlg dlg;
    EXPECT_EQ(RunDialog(3, 0, &dlg), kDialogOk);  // "ok:9", then "ok:2:default"
    EXPECT_EQ(dlg.actionIndex, 2);
    EXPECT_EQ(dlg.makeDefault, 1);
    EXPECT_EQ(RunDialog(1, 0, &dlg), kDialogOk);  // Enter: OK as shown
    EXPECT_EQ(dlg.actionIndex, 1);
}

using StandinFaultList = StandinScratch;

TEST_F(StandinFaultList, EntriesBecomeFaults) {
    // Entries read name:call:result with an optional persistent flag, and the result may be hex.
    // InstallConduit fails on its second call with -1005, which compares equal to
    // kCondMgrAlreadyInstalled. CopyFileA fails from its first call on, so both copies return 0,
    // and three faults fire in all.
    EXPECT_EQ(StandinApplyFailList("InstallConduit:2:-1005,CopyFileA:1:0x0:persistent"), 0);
    EXPECT_EQ(InstallConduit("LnFo", 1), 0);
    EXPECT_EQ(InstallConduit("ABCD", 1), kCondMgrAlreadyInstalled);
    std::string base = scratch_.string();
    WriteAll(scratch_ / "a", "x");
    EXPECT_EQ(CopyFileA((base + "/a").c_str(), (base + "/b").c_str(), 0), 0);
    EXPECT_EQ(CopyFileA((base + "/a").c_str(), (base + "/b").c_str(), 0), 0);
    EXPECT_EQ(StandinInjectedCount(), 3);
}

TEST_F(StandinFaultList, MalformedEntriesAreSkipped) {
    // Sleep lacks fields, call 0 is out of range, x is no result and sometimes is no known flag.
    // These are skipped and reported as a bad argument, while DeleteFileA:1:0 still takes effect.
    EXPECT_EQ(StandinApplyFailList("Sleep,GetFocus:0:1,GetFocus:1:x,GetFocus:1:1:sometimes,"
                                   "DeleteFileA:1:0"),
              kStandinErrBadArgument);
    // A real delete of a missing file would also return 0; the injected count of 1 shows that the
    // fault made it.
    EXPECT_EQ(DeleteFileA("/nonexistent-but-injected"), 0);
    EXPECT_EQ(StandinInjectedCount(), 1);
}

}  // namespace
