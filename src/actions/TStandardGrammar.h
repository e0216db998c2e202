#pragma once
#include "TLSystemGrammar.h"

#include <cstddef>

// The stochastic rewriting of a grammar: every character of the word is replaced by the
// successor of the first one-character rule that names it (one of its alternatives, drawn
// afresh for every occurrence), or copied when no rule names it.
class TStandardGrammar : public TLSystemGrammar {
public:
    // Longest word a rewriting pass may produce (characters).
    static constexpr std::size_t DefaultMaxLength = std::size_t(1) << 20;

    using TLSystemGrammar::TLSystemGrammar;

    // Rewrites the word n times. A pass whose word would grow past maxLength is not made,
    // nor any after it; the passes made are returned.
    unsigned iterate(unsigned n, std::size_t maxLength = DefaultMaxLength);
    // The rules of the rule texts ("P=>S"); a text without "=>" gives none.
    std::vector<TLRule> getRules(const std::vector<std::string>& rules) const;
    // One of the count + 1 alternatives of successor, each as likely.
    static std::string getSubRule(int count, const std::string& successor);
};
