/*
 * Checks the type table, the reading and refusing of definitions, the creation of tasks from them,
 * and the labels. The definitions come from script text built in the tests, under the path
 * "MISC\OBJECT.FLP" that the error messages must repeat. Definitions, task pool, hooks and session
 * are global state, so the TaskDefs fixture puts them back around its tests. Expected fatal errors
 * are caught as exceptions through FatalCatcher.
 */
#include "5tasktype/5tasktype.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "5session/5pending.h"
#include "5session/5session.h"

namespace {

// The session is owned here but reached by the code under test through SessionGet, so a test can
// switch the game mode through session_.
class TaskDefs : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<Session>();
    SessionSetForTests(session_.get());
    TaskDefsReset();
    TaskPoolInit();
    TaskSetLabelHooks(nullptr);
  }
  void TearDown() override {
    // Tasks go before the definitions they point at.
    TaskPoolInit();
    TaskDefsReset();
    TaskSetLabelHooks(nullptr);
    // Unhooks the session before session_ is destroyed with the fixture, so that no dangling
    // pointer stays behind.
    SessionSetForTests(nullptr);
  }
  static void Read(const std::string& text) {
    TaskDefsReadText("MISC\\OBJECT.FLP", text.data(), text.size());
  }
  std::unique_ptr<Session> session_;
};

// Returns the message of the fatal error that reading the text raises, or an empty string if there
// was none, which then fails the caller's search for the expected words.
std::string Fatal(const std::string& text) {
  FatalCatcher catcher;
  try {
    TaskDefsReadText("MISC\\OBJECT.FLP", text.data(), text.size());
  } catch (const FatalCaught& f) {
    return f.message;
  }
  return "";
}

int g_parkedCreates = 0;
// Replaces the priority of 5000 that TaskCreateFromDef passes with 0, the parked state for which
// no shadow is attached.
void ParkingCreate(Task* t) {
  ++g_parkedCreates;
  t->priority = 0;
}

}  // namespace

TEST(TaskTypeTable, RowsAndBinding) {
  EXPECT_EQ(kTaskTypeCount, 81);
  // The name occurs twice; the later row, the ship, is bound.
  const TaskType* msea = TaskTypeFind("TASKTYPE_MSEA");
  ASSERT_NE(msea, nullptr);
  // The pointer difference is the row number, which proves that row 74 was found and not row 9 of
  // the same name.
  EXPECT_EQ(msea - TaskTypes, 74);
  EXPECT_EQ(msea->typeId, 66);
  EXPECT_EQ(msea->category, TASK_CATEGORY_SEA);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_msea"), nullptr);  // exact, case-sensitive
  // Samples spread over the table: a row inserted or removed shifts the ones after it and fails
  // here.
  struct Case {
    int row;
    const char* name;
    int32_t id;
  } rows[] = {{0, "TASKTYPE_PLAYER", 0},     {14, "TASKTYPE_STARTPOINTMA", 4},
              {23, "TASKTYPE_FLARE", 10},    {47, "TASKTYPE_ROCKET", 38},
              {53, "TASKTYPE_TUPOLEV", 48},  {63, "TASKTYPE_A50", 54},
              {73, "TASKTYPE_SOLDIER", 65},  {77, "TASKTYPE_SAMBATTERY", 70},
              {80, "TASKTYPE_RADAR", 72}};
  for (const Case& c : rows) {
    EXPECT_STREQ(TaskTypes[c.row].name, c.name);
    EXPECT_EQ(TaskTypes[c.row].typeId, c.id) << c.name;
  }
  // Rows without a Save or Load: the ejected plane, the network player, effects, weapons.
  EXPECT_EQ(TaskTypes[1].Save, nullptr);
  EXPECT_NE(TaskTypes[1].Load, nullptr);
  EXPECT_EQ(TaskTypes[2].Load, nullptr);
  EXPECT_EQ(TaskTypes[30].Save, nullptr);
  // TaskCreateFromDef starts tasks with this slot, so no row may lack it.
  for (const TaskType& t : TaskTypes) EXPECT_NE(t.Create, nullptr) << t.name;
}

// The second definition has no attachments, so its display name must follow the count directly.
TEST_F(TaskDefs, ReadsDefinitionsWithAndWithoutAttachments) {
  Read("DefineTaskDef(\"HANGAR\", \"TASKTYPE_GROUND\", \"HANGAR\", \"\", 2,\r\n"
       "  \"GUN\", 100, -200, 300, \"FLAG\", 0, 0, -500, \"Hangar\");\r\n"
       "DefineTaskDef(\"X32\", \"TASKTYPE_X32\", \"X32\", \"X32SHD\", 0, \"X-32\");\r\n");
  ASSERT_EQ(TaskDefCount(), 2);
  const TaskDef* h = TaskDefGet(0);
  EXPECT_EQ(h->attachmentCount, 2);
  EXPECT_STREQ(h->attachments[1].name, "FLAG");
  EXPECT_EQ(h->attachments[0].offset.y, -200.0);
  EXPECT_STREQ(h->displayName, "Hangar");
  EXPECT_STREQ(TaskDefGet(1)->displayName, "X-32");  // read straight after the count
  EXPECT_EQ(TaskDefFind("X32")->type, TaskTypeFind("TASKTYPE_X32"));
  // The text written back reads as the same definitions.
  std::string again = TaskDefText(*h) + TaskDefText(*TaskDefGet(1));
  // Reading appends, so without the reset entries 0 and 1 would still be the originals and the
  // comparison would prove nothing.
  TaskDefsReset();
  Read(again);
  EXPECT_EQ(TaskDefText(*TaskDefGet(0)) + TaskDefText(*TaskDefGet(1)), again);
}

TEST_F(TaskDefs, RefusesBadDefinitionsNamingTheFile) {
  // The loop includes kTaskDefMax itself and so makes D0 to D200, 201 definitions, of which the
  // last must be refused.
  std::string many;
  for (int i = 0; i <= kTaskDefMax; ++i)
    many += "DefineTaskDef(\"D" + std::to_string(i) + "\", \"TASKTYPE_GROUND\", \"\", \"\", 0, \"\");";
  // The long model name has 16 letters, one more than fits beside the terminator. The negative
  // count is written as the expression 0-1.
  struct Case {
    const char* what;
    std::string text;
    const char* expected;
  } cases[] = {
      {"unknown type", "DefineTaskDef(\"A\", \"TASKTYPE_UFO\", \"\", \"\", 0, \"\");",
       "unknown type \"TASKTYPE_UFO\""},
      {"five attachments", "DefineTaskDef(\"A\", \"TASKTYPE_GROUND\", \"\", \"\", 5, \"\");",
       "5 attachments"},
      {"negative attachments", "DefineTaskDef(\"A\", \"TASKTYPE_GROUND\", \"\", \"\", 0-1, \"\");",
       "-1 attachments"},
      {"long model name",
       "DefineTaskDef(\"A\", \"TASKTYPE_GROUND\", \"ABCDEFGHIJKLMNOP\", \"\", 0, \"\");",
       "longer than 15"},
      {"201 definitions", many, "More than 200"},
  };
  for (const Case& c : cases) {
    // Starts each case with an empty list, so that the limit of 200 is reached only by the case
    // meant to reach it.
    TaskDefsReset();
    std::string message = Fatal(c.text);
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("MISC\\OBJECT.FLP"), std::string::npos) << c.what << ": " << message;
  }
}

TEST_F(TaskDefs, CreateFromDefCountsSerialsFromThePlayStart) {
  // The shadow model is read from the demo data set.
  const std::filesystem::path here = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is restored at the end. The checks
  // in between are EXPECTs, which do not return early and skip that.
  std::filesystem::current_path(QM_DEMO_DIR);
  ModelCacheInit();
  Read("DefineTaskDef(\"HANGAR\", \"TASKTYPE_GROUND\", \"\", \"\", 0, \"Hangar\");"
       "DefineTaskDef(\"SP\", \"TASKTYPE_STARTPOINT\", \"\", \"X32SHD\", 0, \"\");");
  // A plain parent without a create handler; it does not come from a definition and takes no
  // definition serial.
  Task* root = TaskCreate(nullptr, nullptr, 100, 0);
  // Uses up a serial so that the reset has something to undo; the first task made afterwards must
  // get 0 again.
  TaskSerialNext();
  TaskSerialReset();
  Task* a = TaskCreateFromDef(root, "HANGAR");
  Task* b = TaskCreateFromDef(root, "SP");
  EXPECT_EQ(a->defSerial, 0);
  EXPECT_EQ(b->defSerial, 1);
  EXPECT_EQ(a->taskDef, TaskDefFind("HANGAR"));
  EXPECT_NE(a->listMask & (1u << 2), 0u);  // the ground family's list bit
  EXPECT_EQ(a->model, nullptr);            // no model name, no model
  EXPECT_EQ(a->priority, 5000);
  // The shadow is a child of the start point carrying the shadow model.
  int shadows = 0;
  // Looks for the shadow among the children of b by its model; b itself is not counted, as it is
  // not its own parent.
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (t->parent == b && t->model) {
      ++shadows;
      EXPECT_STREQ(t->model->name, "X32SHD");
    }
  }
  EXPECT_EQ(shadows, 1);
  TaskEnd(root);
  ModelCacheReset();
  std::filesystem::current_path(here);
}

TEST_F(TaskDefs, ParkedTaskGetsNoShadowButKeepsItsDefinition) {
  // Static because the definition keeps a pointer to it. It stands outside TaskTypes, so the
  // shared table stays unchanged.
  static const TaskType parking{0, 0, "P", &ParkingCreate, nullptr, nullptr, nullptr, nullptr,
                                nullptr, {nullptr, nullptr}, nullptr, nullptr, nullptr};
  Read("DefineTaskDef(\"P\", \"TASKTYPE_GROUND\", \"\", \"SHADOW\", 0, \"\");");
  // Works because TaskDefFind returns the stored entry: the creation below finds the same one with
  // the swapped type.
  TaskDefFind("P")->type = &parking;
  TaskSerialReset();
  int before = TaskLists.count;
  Task* p = TaskCreateFromDef(nullptr, "P");
  EXPECT_EQ(g_parkedCreates, 1);
  // One more task than before is the parked task alone. The shadow model is never asked for, so
  // this test needs no data directory.
  EXPECT_EQ(TaskLists.count, before + 1);  // no shadow child
  EXPECT_EQ(p->defSerial, 0);
  EXPECT_NE(p->taskDef, nullptr);
}

TEST_F(TaskDefs, FindPlayerAndLabels) {
  Read("DefineTaskDef(\"PLAYER\", \"TASKTYPE_PLAYER\", \"\", \"\", 0, \"You\");"
       "DefineTaskDef(\"HANGAR\", \"TASKTYPE_GROUND\", \"\", \"\", 0, \"Hangar\");");
  Task* h = TaskCreateFromDef(nullptr, "HANGAR");
  Task* p = TaskCreateFromDef(nullptr, "PLAYER");
  EXPECT_EQ(TaskFindPlayer(0), p);
  EXPECT_EQ(TaskFindPlayer(1), nullptr);
  EXPECT_STREQ(TaskDisplayName(p), "You");
  EXPECT_EQ(TaskLabelColour(h, 0), 131);
  EXPECT_EQ(TaskLabelColour(h, 1), 14);
  // Network game: the aircraft of player number 2 is 155; a ground object keeps 131;
  // a slot without a player number (255) keeps the plain colours.
  session_->gameMode = 2;
  // Static so that the lambda can read it without a capture, which it must not have to become a
  // plain function pointer. Changing it later changes what the installed hook reports.
  static int32_t team = 2;
  TaskLabelHooks hooks{[](int32_t, int32_t* t) -> const char* {
                         *t = team;
                         return "Maverick";
                       },
                       nullptr};
  TaskSetLabelHooks(&hooks);
  // 128 + 25 + 2 = 155; the ground object below ignores the hook because it is not an aircraft.
  EXPECT_EQ(TaskLabelColour(p, 0), 155);
  EXPECT_EQ(TaskLabelColour(h, 1), 14);
  EXPECT_STREQ(TaskDisplayName(p), "Maverick");
  // Outside 0 to 7, so the colour falls back to 131 although the hook still returns a name.
  team = 255;
  EXPECT_EQ(TaskLabelColour(p, 0), 131);
  TaskEnd(p);
  TaskEnd(h);
}

TEST_F(TaskDefs, UnknownNameIsFatalAndNamesIt) {
  // The list read holds no such definition: the message names the list's file.
  Read("DefineTaskDef(\"PLAYER\", \"TASKTYPE_PLAYER\", \"X\", \"XS\", 0, \"\");");
  // Caught here directly, since Fatal covers only errors raised while reading and this one comes
  // from the lookup.
  FatalCatcher catcher;
  try {
    TaskDefFind("F16");
    FAIL() << "no fatal error";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Task definition \"F16\" not defined in \"MISC\\OBJECT.FLP\"");
  }
}
