// The sandbox's reading of a received lot envelope: any body ends in a refusal or in the lot's
// events, never in a crash, a leak or undefined behaviour.
#include "FuzzCheck.h"

#include "LoteEnvelope.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace reinf::sandbox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const EnvelopeLote env = abrirEnvelope(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!env.doc) {
        FUZZ_CHECK(!env.erroXml.empty());
        return 0;
    }
    const int tpInsc = std::atoi(textAt(env.ide, "tpInsc").c_str());
    std::vector<Ocorrencia> ocs;
    const std::vector<EventoDoLote> eventos = eventosDoEnvelope(env, tpInsc, textAt(env.ide, "nrInsc"), ocs);
    // Every evento is either taken or refused with its own occurrence.
    const auto semEvento = std::count_if(ocs.begin(), ocs.end(), [](const Ocorrencia &o) {
        return o.codigo == codigo::LoteSemEvento;
    });
    FUZZ_CHECK(eventos.size() + static_cast<size_t>(semEvento) == env.eventos.size());
    for (const EventoDoLote &e : eventos)
        FUZZ_CHECK(e.xml.rfind("<", 0) == 0);
    return 0;
}
