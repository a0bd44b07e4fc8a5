// mpsim-equiv as a teacher runs it: its verdicts, its counterexample, the cases it writes and
// its statuses.
#include "end_to_end/harness.hpp"

namespace mpsim::end_to_end {
namespace {

const fs::path classroom = fs::path(MPSIM_SOURCE_DIR) / "examples" / "classroom";

TEST_F(EndToEnd, EquivProvesAndRefutes) {
  const std::string task = (classroom / "task.mc").string();
  Result r = run({task, (classroom / "submissions" / "ada.mc").string()}, MPSIM_EQUIV_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "op 2 LDI r, n: equivalent, 5 clocks\n"
            "xop 1 INC r1: equivalent; 1 clock fewer than the reference (5 against 6)\n"
            "xop 8 with r1 = 0 STOP: equivalent, 4 clocks\n"
            "xop 8 with r1 = 1 PRINT: equivalent, 4 clocks\n"
            "4 instructions: 4 equivalent, 0 differ, 0 unknown\n");

  // Bob's INC writes R[r]: a state where that shows, and a case that mpsim-test confirms.
  const std::string bob = (classroom / "submissions" / "bob.mc").string();
  r = run({task, bob, "--emit-tests", "bob.t"}, MPSIM_EQUIV_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("xop 1 INC r1: differs\n  the instruction at "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" <- differs\n"), std::string::npos) << r.out;
  EXPECT_EQ(run({"-m", task, "bob.t"}, MPSIM_TEST_BINARY).status, 0);
  EXPECT_EQ(run({"-m", bob, "bob.t"}, MPSIM_TEST_BINARY).status, 1);

  r = run({"--format=json", task, bob}, MPSIM_EQUIV_BINARY);
  EXPECT_NE(r.out.find("\"slot\":\"xop 1\",\"instruction\":\"INC r1\",\"verdict\":\"differs\""),
            std::string::npos)
      << r.out;

  // A source that does not assemble is said as the assembler says it; no proof is made of it,
  // but the class goes on: each submission that cannot be read is reported with its status.
  put("broken.mc", "fetch: Mar <- Pcc\n");
  put("empty.mc", "");
  r = run({task, "broken.mc", "empty.mc", bob, "nosuch.mc", "--csv", "verdicts.csv"},
          MPSIM_EQUIV_BINARY);
  EXPECT_EQ(r.status, 2);
  // The proofs as a gradebook, a row per submission and a column per instruction.
  EXPECT_EQ(read_file(dir_ / "verdicts.csv"),
            "student,status,LDI,INC,STOP,PRINT\n"
            "broken.mc,does not assemble,,,,\n"
            "empty.mc,empty,,,,\n" +
                bob +
                ",ok,equivalent,differs,equivalent,equivalent\n"
                "nosuch.mc,missing,,,,\n");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n', r.err.find('\n') + 1)),
            "mpsim-equiv: broken.mc: does not assemble\nbroken.mc:1:15: error: no path from "
            "\"Pcc\" to \"Mar\" in one clock (did you mean \"Pc\"?)");
  EXPECT_EQ(r.out.substr(0, r.out.find("\n" + bob)),
            "broken.mc:\nnot proved: does not assemble (broken.mc: does not assemble)\n\n"
            "empty.mc:\nnot proved: empty (empty.mc: is empty)\n");
  EXPECT_NE(r.out.find("xop 1 INC r1: differs\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("nosuch.mc:\nnot proved: missing (nosuch.mc: there is no such file)\n"),
            std::string::npos)
      << r.out;
  r = run({"--format=json", task, "empty.mc"}, MPSIM_EQUIV_BINARY);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "{\"student\":\"empty.mc\",\"status\":\"empty\"}\n");
  // Emitted tests name the reference relative to their own folder, and a name with a double
  // quote, which a test file's string cannot hold, is written with a single one.
  put("ref.mc", read_file(task));
  put("b\"ob.mc", read_file(bob));
  fs::create_directories(dir_ / "out");
  r = run({"ref.mc", "b\"ob.mc", "ref.mc", "--emit-tests", "out/t.t"}, MPSIM_EQUIV_BINARY);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string emitted = read_file(dir_ / "out/t.t");
  EXPECT_NE(emitted.find("\nisa \"../ref.mc\"\n"), std::string::npos) << emitted;
  EXPECT_NE(emitted.find("test \"b'ob.mc: "), std::string::npos) << emitted;
  EXPECT_EQ(emitted.find(dir_.string()), std::string::npos) << emitted;
  EXPECT_EQ(run({"-m", "ref.mc", "out/t.t"}, MPSIM_TEST_BINARY).status, 0);
  EXPECT_EQ(run({"-m", "b\"ob.mc", "out/t.t"}, MPSIM_TEST_BINARY).status, 1);
  put("r\"ef.mc", read_file(task));
  r = run({"r\"ef.mc", "ref.mc", "--emit-tests", "t2.t"}, MPSIM_EQUIV_BINARY);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot name a path with a double quote"), std::string::npos) << r.err;

  // A reference that cannot be read leaves nothing to prove.
  r = run({"broken.mc", task}, MPSIM_EQUIV_BINARY);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(run({task}, MPSIM_EQUIV_BINARY).status, 2);
}

}  // namespace
}  // namespace mpsim::end_to_end
