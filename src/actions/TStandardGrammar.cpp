/*
 * Rewrites a word pass by pass. iterate splits the rule texts, builds a table from character to
 * rule and composes each pass in a fresh string, asking getSubRule where a rule has alternatives.
 * The draws come from TLSystem's generator, so its seed decides which word results.
 */
#include "TStandardGrammar.h"

#include "TLSystem.h"

#include <array>

std::vector<TLRule> TStandardGrammar::getRules(const std::vector<std::string>& rules) const {
    std::vector<TLRule> out;
    for (const std::string& text : rules) {
        const std::size_t at = text.find("=>");
        if (at == std::string::npos) continue;
        out.push_back(TLRule{text.substr(0, at), text.substr(at + 2)});
    }
    return out;
}

std::string TStandardGrammar::getSubRule(int count, const std::string& successor) {
    if (count <= 0) return successor;
    const int k = TLSystem::Random() % (count + 1);
    std::string rest = successor;
    for (int i = 0; i <= count; ++i) {
        // For "FF,F" with count 1, k = 0 returns "FF". With k = 1 the first round erases "FF,",
        // the next finds no comma, and the remaining "F" is returned.
        const std::size_t comma = rest.find(',');
        if (comma == std::string::npos) break;
        if (i == k) return rest.substr(0, comma);
        rest.erase(0, comma + 1);
    }
    return rest;
}

unsigned TStandardGrammar::iterate(unsigned n, std::size_t maxLength) {
    // Each rule keeps the alternative count of its own text; texts without "=>" drop out.
    std::vector<TLRule> rules;
    // Filled together with rules, since skipped texts shift the indices away from those of
    // Alternatives.
    std::vector<int> counts;
    for (std::size_t i = 0; i < Rules.size(); ++i) {
        const std::size_t at = Rules[i].find("=>");
        if (at == std::string::npos) continue;
        rules.push_back(TLRule{Rules[i].substr(0, at), Rules[i].substr(at + 2)});
        counts.push_back(i < Alternatives.size() ? Alternatives[i] : 0);
    }
    // The first rule naming each character.
    std::array<int, 256> first;
    first.fill(-1);
    // Running from last to first lets the earliest rule overwrite later ones. The unsigned cast
    // keeps characters above 127 from giving a negative index.
    for (std::size_t r = rules.size(); r-- > 0;)
        if (rules[r].Predecessor.size() == 1) first[static_cast<unsigned char>(rules[r].Predecessor[0])] = int(r);

    unsigned done = 0;
    for (; done < n; ++done) {
        std::string next;
        next.reserve(Axiom.size() * 2);
        bool tooLong = false;
        for (const char c : Axiom) {
            const int r = first[static_cast<unsigned char>(c)];
            if (r < 0) next.push_back(c);
            else if (counts[std::size_t(r)] == 0) next += rules[std::size_t(r)].Successor;
            else next += getSubRule(counts[std::size_t(r)], rules[std::size_t(r)].Successor);
            // Tested after every append, so an oversized pass is abandoned early. Axiom still
            // holds the last complete word, because the swap happens only after a full pass.
            if (next.size() > maxLength) {
                tooLong = true;
                break;
            }
        }
        if (tooLong) break;
        Axiom.swap(next);
    }
    return done;
}
