// KVTpayload: appends a payload to a copy of the setup program (usage below).

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <map>

#include "BrokenPipe.h"
#include "PayloadBuilder.h"
#include "PayloadFormat.h"
#include "StandardDescriptors.h"

namespace {

// What parsing gathers: the builder, filled item by item in argument order; the output path, where
// the last --out wins; and the flag bits, which are OR'd and handed to the builder only after
// every argument is read, so a flag may stand anywhere.
struct Arguments {
  PayloadBuilder builder;
  QString out;
  quint32 flags = 0;
};

constexpr char kUsage[] =
    "Usage: KVTpayload [--stub PROGRAM] --out FILE [ITEM...] [FLAG...]\n"
    "Writes FILE: a copy of the setup program (the stub, KVTsetup beside this program\n"
    "unless --stub names another) with a payload of files appended. FILE is replaced\n"
    "only once the whole payload is written; it may not be the stub or a source.\n"
    "\n"
    "Items, written in the order given:\n"
    "  --file GROUP:TYPE:NAME=SOURCE   a table entry holding SOURCE's bytes, stored as NAME\n"
    "  --block GROUP:NAME              the compressed block, an xz-compressed tar archive\n"
    "  --member STORED=SOURCE          a file of the block, stored under the path STORED\n"
    "  --member-link STORED=TARGET     a symbolic link of the block\n"
    "  --side TYPE:NAME                a side-file record\n"
    "NAME may hold subfolders separated by \"\\\". Names are stored in Windows-1252.\n"
    "Refused, as the setup would lose, refuse or fail to extract them: a name with\n"
    "any other character; an empty or absolute name, or one that starts with a\n"
    "drive letter (C:); a name with an empty, \".\" or \"..\" part; a name longer than\n"
    "4096 bytes, or with a part longer than a file name's 255 bytes (in UTF-8);\n"
    "two entries extracted as the same file, or as a file and a folder (sub and\n"
    "sub\\a.txt, or pkg and the block pkg\\app.lzma); the compressed block's NAME\n"
    "without a folder, or with one longer than 4093 bytes; a block without the\n"
    "decompressor (TYPE 7) before it; --compressed without a block.\n"
    "A member goes into the --block given before it, and only the first block is\n"
    "unpacked: STORED is a path below the folder of its NAME (app.msi of\n"
    "pkg\\app.lzma gives pkg/app.msi); only \"/\" separates its parts, and empty and\n"
    "\".\" parts are dropped. STORED and TARGET are kept as the bytes given. A\n"
    "file keeps the permission bits and modification time of its SOURCE.\n"
    "Refused, as the setup would lose or not extract them: a member before any\n"
    "--block or in a later block; an empty or absolute STORED, one with a \"..\"\n"
    "part or a part longer than 255 bytes, a file's STORED that ends with \"/\", a\n"
    "STORED that passes 4095 bytes with \"/\" and the block's folder before it; a\n"
    "link's TARGET that is empty, absolute, longer than 4095 bytes, or that leaves\n"
    "the block's folder or follows more than 40 links, read from the link's\n"
    "folder through the block's links (sub/l=../a.txt stays inside; e=d/s/..\n"
    "leaves with d/s=..); two members, or a member and an entry, extracted as the\n"
    "same file or as a file and a folder (the member app.msi and the entry\n"
    "pkg\\app.msi).\n"
    "\n"
    "GROUP, what the setup does with an entry:\n"
    "  1     the application: extracted and launched (its package and cabinet)\n"
    "  2     the same in compressed mode: the decompressor and the compressed block\n"
    "  100+  a prerequisite's setup files: the group of the entry whose NAME is the\n"
    "        prerequisite's SetupFile is extracted when it is to be installed\n"
    "  0     anything else, such as the configuration file\n"
    "TYPE, what an entry is:\n"
    "  0     the main package; the first one is launched, a Windows Installer\n"
    "        package (.msi) through [SystemFolder]msiexec.exe\n"
    "  3     the configuration file (an INI file); the first one is used\n"
    "  6     the compressed block: --block writes it, never --file\n"
    "  7     the decompressor library (KVTdecompress.so beside this program); it must\n"
    "        come before --block, and with --compressed be in group 2. Refused: a\n"
    "        file that does not load here as a shared library, and a library that\n"
    "        does not export ExtractFiles or was built for an earlier setup\n"
    "  any other number: a plain file, such as a cabinet or a prerequisite's setup\n"
    "\n"
    "Flags:\n"
    "  --configuration  the setup reads its configuration file; needs a TYPE 3 entry\n"
    "  --compressed     the main package comes out of the compressed block, which\n"
    "                   --block must give, with a folder in its NAME (pkg\\app.lzma\n"
    "                   gives pkg/app.msi)\n"
    "  --side-files     the files lie beside the setup program, named by --side\n"
    "  --md5            the setup checks its own MD5 at start\n"
    "  --tail N         adds N bytes after the trailer, as a signature would\n"
    "\n"
    "Example: a setup that hands the package app.msi to the installer, configured\n"
    "by setup.ini (an INI file with a [GeneralOptions] section):\n"
    "  KVTpayload --out MySetup --file 1:0:app.msi=app.msi \\\n"
    "             --file 0:3:setup.ini=setup.ini --configuration\n"
    "\n"
    "The configuration file's keys: see the README, section \"Setup configuration\".\n";

// Always returns false, so callers can write return fail(...); the message goes to stderr after
// the program's name.
bool fail(const QString& message) {
  std::fprintf(stderr, "KVTpayload: %s\n", qPrintable(message));
  return false;
}

// An item option: its form as the usage writes it, and how its fields go to
// the builder. The fields are the argument's bytes: member paths and link
// targets keep them as given, names and sources are read as text.
struct ItemOption {
  // Split at ':' and '=', it gives the field names used in error messages; whether it holds an '='
  // decides whether the value must hold one.
  QString form;
  // Only these fields are checked as numbers: GROUP and TYPE for --file, none for --member.
  int numbers;  // the leading fields that are numbers
  // Called only once splitItem has found no problem, so the list holds exactly one field per name
  // in the form.
  void (*add)(PayloadBuilder&, const QByteArrayList&);
};

// Built once on first use; its keys, together with --stub, --out and --tail, are the options that
// takesValue accepts.
const std::map<QByteArray, ItemOption>& itemOptions() {
  static const std::map<QByteArray, ItemOption> items = {
      {"--file",
       {"GROUP:TYPE:NAME=SOURCE", 2,
        [](PayloadBuilder& b, const QByteArrayList& f) {
          // GROUP and TYPE have already passed isNumber, so toUInt cannot turn bad text into 0
          // here; NAME is decoded with the local 8-bit codec, SOURCE as a file name.
          b.addFile(f[0].toUInt(), f[1].toUInt(), QString::fromLocal8Bit(f[2]), QFile::decodeName(f[3]));
        }}},
      {"--block",
       {"GROUP:NAME", 1,
        [](PayloadBuilder& b, const QByteArrayList& f) {
          b.addBlock(f[0].toUInt(), QString::fromLocal8Bit(f[1]));
        }}},
      {"--member",
       {"STORED=SOURCE", 0,
        [](PayloadBuilder& b, const QByteArrayList& f) { b.addMember(f[0], QFile::decodeName(f[1])); }}},
      {"--member-link",
       {"STORED=TARGET", 0, [](PayloadBuilder& b, const QByteArrayList& f) { b.addMemberLink(f[0], f[1]); }}},
      {"--side",
       {"TYPE:NAME", 1,
        [](PayloadBuilder& b, const QByteArrayList& f) {
          b.addSideFile(f[0].toUInt(), QString::fromLocal8Bit(f[1]));
        }}},
  };
  return items;
}

// Fails on text that is not an unsigned decimal or that passes UINT32_MAX, such as "4294967296".
bool isNumber(const QByteArray& text) {
  bool ok = false;
  text.toUInt(&ok);
  return ok;
}

// What is wrong with each field of `fields`, named after the form's; empty when
// nothing is. Names, member paths and link targets, also empty ones, are left
// to the builder, which refuses what the setup would.
QString checkFields(const ItemOption& item, const QStringList& names, const QByteArrayList& fields) {
  for (qsizetype i = 0; i < names.size(); ++i) {
    const bool number = i < item.numbers;
    // An empty number or SOURCE is refused here; an empty NAME, STORED or TARGET is passed on,
    // since the builder decides those.
    if (fields[i].isEmpty() && (number || names[i] == "SOURCE")) return names[i] + " is empty";
    // For example, --file x:0:a=b gives: GROUP "x" is not a number from 0 to 4294967295.
    if (number && !isNumber(fields[i]))
      return QString("%1 \"%2\" is not a number from 0 to %3")
          .arg(names[i], QString::fromLocal8Bit(fields[i]))
          .arg(UINT32_MAX);
  }
  return {};
}

// `value` split as the form: at ":" before the "=", the last of those fields
// keeping any further ":" (names may hold one), then all after the "=".
// What is wrong with it, empty when nothing is.
QString splitItem(const ItemOption& item, const QByteArray& value, QByteArrayList& fields) {
  // For GROUP:TYPE:NAME=SOURCE the names are GROUP, TYPE, NAME and SOURCE.
  const QStringList names = item.form.split(QRegularExpression("[:=]"));
  const bool formHasEquals = item.form.contains('=');
  // The first '=' splits the value, so SOURCE or TARGET may hold further '=' characters, while
  // NAME and STORED cannot.
  const qsizetype equals = value.indexOf('=');
  if (formHasEquals && equals < 0) return QStringLiteral("no \"=\"");
  // For example, --side 5:a=b is refused because TYPE:NAME has no '='.
  if (!formHasEquals && equals >= 0) return QStringLiteral("\"=\" where the form has none");
  // The fields before the '=': 3 for --file, 1 for --member, 2 for --side.
  const qsizetype beforeEquals = names.size() - (formHasEquals ? 1 : 0);
  fields = value.left(equals < 0 ? value.size() : equals).split(':');
  if (fields.size() < beforeEquals) return QStringLiteral("too few fields");
  // Everything from the last expected field on is rejoined with ':'. For example, "1:0:sub:x=src"
  // splits into 1, 0, sub, x and becomes 1, 0, "sub:x", then "src" is appended; for --member,
  // "a:b=src" keeps "a:b" whole.
  fields = fields.mid(0, beforeEquals - 1) << fields.mid(beforeEquals - 1).join(':');
  if (formHasEquals) fields << value.mid(equals + 1);
  return checkFields(item, names, fields);
}

bool addItem(const QByteArray& option, const QByteArray& value, PayloadBuilder& builder) {
  // at() cannot throw here: only options that takesValue accepted reach this point, and takeValue
  // has already handled the three options that are not items.
  const ItemOption& item = itemOptions().at(option);
  QByteArrayList fields;
  // For example: --file "1:0": too few fields; expected --file GROUP:TYPE:NAME=SOURCE.
  if (const QString problem = splitItem(item, value, fields); !problem.isEmpty())
    return fail(QString("%1 \"%2\": %3; expected %1 %4")
                    .arg(QString::fromLatin1(option), QString::fromLocal8Bit(value), problem, item.form));
  item.add(builder, fields);
  return true;
}

// Returns false only when an item is refused; --stub, --out and --tail store their value without
// checks, and a later one replaces an earlier one.
bool takeValue(const QByteArray& option, const QByteArray& value, Arguments& a) {
  if (option == "--stub") {
    a.builder.setStub(QFile::decodeName(value));
  } else if (option == "--out") {
    a.out = QFile::decodeName(value);
  } else if (option == "--tail") {
    a.builder.setTail(value.toLongLong());
  } else {
    return addItem(option, value, a.builder);
  }
  return true;
}

bool takesValue(const QByteArray& option) {
  return option == "--stub" || option == "--out" || option == "--tail" || itemOptions().count(option) != 0;
}

bool parseArguments(const QByteArrayList& args, Arguments& a) {
  const std::map<QByteArray, quint32> flags = {{"--side-files", PayloadFormat::Flag::SideFiles},
                                               {"--configuration", PayloadFormat::Flag::Configuration},
                                               {"--md5", PayloadFormat::Flag::VerifyMd5},
                                               {"--compressed", PayloadFormat::Flag::Compressed}};
  // Set before the loop, so a --stub argument overrides the default of KVTsetup beside this
  // program.
  a.builder.setStub(QCoreApplication::applicationDirPath() + "/KVTsetup");
  // Index 0 is the program itself.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QByteArray& option = args[i];
    if (auto flag = flags.find(option); flag != flags.end()) {
      a.flags |= flag->second;
      continue;
    }
    if (!takesValue(option)) return fail("unknown option " + QString::fromLocal8Bit(option));
    // The next argument is taken as the value whatever it looks like, so --out --md5 names an
    // output file called --md5 rather than setting the flag.
    if (i + 1 >= args.size()) return fail(QString::fromLocal8Bit(option) + " needs a value");
    if (!takeValue(option, args[++i], a)) return false;
  }
  // --out is the only required option; an empty value such as --out "" is refused here too.
  if (a.out.isEmpty()) return fail(QStringLiteral("--out is missing"));
  a.builder.setFlags(a.flags);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  StandardDescriptors::openClosedOnNull();
  BrokenPipe::failWritesInsteadOfEnding();
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // With no arguments, the usage goes to stderr and the exit code is 2; with --help anywhere among
  // the arguments, it goes to stdout and the exit code is 0.
  if (args.size() < 2 || args.contains("--help")) {
    std::fputs(kUsage, args.size() < 2 ? stderr : stdout);
    return args.size() < 2 ? 2 : 0;
  }
  Arguments arguments;
  // Member paths and link targets are taken as the bytes given, which decoded text may not hold.
  if (!parseArguments(QByteArrayList(argv, argv + argc), arguments)) return 2;
  // An empty error text means the output was written.
  const QString error = arguments.builder.write(arguments.out);
  if (error.isEmpty()) return 0;
  // A builder error exits with 1, kept apart from the 2 used for usage and parsing errors.
  fail(error);
  return 1;
}
