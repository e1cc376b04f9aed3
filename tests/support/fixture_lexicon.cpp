#include "support/fixture_lexicon.h"

#include "services/text/word_lists.h"

namespace mt::test {
namespace {

// Ordinary words the clean-up tests rely on; the lists deliberately leave out the words the
// tests need to be unknown (ino is in, garcia and xnospace are not).
constexpr const char* kEnglish =
    "able\r\nagenda\r\nagree\r\nall\r\nand\r\napple\r\napples\r\nare\r\nattached\r\nbad\r\nbe\r\n"
    "below\r\nbit\r\nbudget\r\nbusy\r\ncall\r\ncame\r\ncapable\r\ncat\r\ncatalog\r\ncheck\r\n"
    "color\r\ncome\r\ncomma\r\ncontract\r\ncost\r\nday\r\ndisease\r\ndog\r\ndone\r\nend\r\n"
    "figure\r\nfine\r\nfirst\r\nflu\r\nfor\r\ngood\r\ngrace\r\ngreat\r\nhello\r\nhere\r\nhope\r\n"
    "idea\r\nino\r\nitch\r\nitches\r\nkey\r\nleft\r\nlike\r\nline\r\nlonger\r\nmark\r\nmatter\r\n"
    "meet\r\nmeeting\r\nname\r\nneed\r\nnew\r\nnext\r\nnot\r\nnote\r\nnow\r\nover\r\nparagraph\r\n"
    "patient\r\npears\r\npeople\r\nperiod\r\nplease\r\nquestion\r\nrate\r\nred\r\nreport\r\n"
    "review\r\nright\r\nsaid\r\nsee\r\nsend\r\nsentence\r\nsmith\r\nsoon\r\nspell\r\nstable\r\n"
    "start\r\nstop\r\nstore\r\nstudy\r\nteam\r\ntest\r\nthanks\r\nthat\r\nthe\r\nthing\r\nthink\r\n"
    "this\r\ntoday\r\ntomorrow\r\nup\r\nupdate\r\nurgent\r\nvery\r\nwait\r\nwas\r\nwent\r\nwhat\r\n"
    "will\r\nwith\r\nword\r\nwork\r\nworld\r\nyou\r\n";
constexpr const char* kDrugNames =
    "# fixture drug names\r\n# second comment line\r\naspirin\r\nlisinopril\r\nrosuvastatin\r\n"
    "warfarin\r\nzyrt\r\n\r\n";
constexpr const char* kFirstNames =
    "jones\r\nkim\r\nmark\r\nmary\r\nno\r\nold\r\nper\r\nthe\r\nwill\r\n";

}  // namespace

bool install_fixture_lexicon() {
    return services::text::replace_word_list_texts(
        {.english = kEnglish, .drug_names = kDrugNames, .first_names = kFirstNames});
}

}  // namespace mt::test
