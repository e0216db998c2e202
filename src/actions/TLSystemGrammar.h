#pragma once
#include <string>
#include <vector>

// One rewriting rule: a one-character predecessor and its successor text (which may hold
// alternatives separated by ',').
struct TLRule {
    std::string Predecessor;
    std::string Successor;
};

// A grammar of the plant turtle: the axiom (after rewriting, the current word), the rule
// texts "P=>S" and, per rule text, the number of ',' in it.
class TLSystemGrammar {
public:
    TLSystemGrammar() = default;
    TLSystemGrammar(const std::string& axiom, const std::vector<std::string>& rules,
                    const std::vector<int>& alternatives);

    void addRule(const std::string& rule);
    void setAxiom(const std::string& axiom) { Axiom = axiom; }
    std::string getResult() const { return Axiom; }

    std::string Axiom;
    std::vector<std::string> Rules;
    std::vector<int> Alternatives;
};
