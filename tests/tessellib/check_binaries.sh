#!/usr/bin/env bash
# Checks on built binaries that no compiler sees.
#
#   check_binaries.sh symbols <libTesselLib.so> <libTesselKit.so>
#       The second toolkit build exports its accessors and its own signatures
#       as functions and lacks the clock and grid-edge functions; both builds
#       export VyWorld as data.
#
#   check_binaries.sh linking <library folder> <program>...
#       No program needs both libTesselKit.so and libTesselLib.so, directly or
#       through a library of the build. Every program listed must exist.

set -u

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Demangled names of the defined dynamic symbols, one a line, and the symbol
# type letter in front: "T qShape::GetVisible() const".
defined_symbols() {
    nm -D --defined-only "$1" | c++filt | awk '{ type = $2; $1 = ""; $2 = ""; sub(/^  /, ""); print type " " $0 }'
}

check_symbols() {
    local second=$1 first=$2
    local table
    table=$(defined_symbols "$second") || { fail "nm failed on $second"; return; }
    [ -n "$table" ] || { fail "no symbols read from $second"; return; }

    # Functions that libTesselLib must export (exact demangled names).
    local present=(
        # qShape accessors
        "qShape::GetVisible() const" "qShape::GetSelected() const" "qShape::GetSelectable() const"
        "qShape::GetDragable() const" "qShape::GetRotatable() const" "qShape::GetResizable() const"
        "qShape::GetAutoArrange() const" "qShape::GetLabeled() const" "qShape::GetActive() const"
        "qShape::GetFound() const" "qShape::GetInspected() const" "qShape::GetPassed() const"
        "qShape::GetQuickDraw() const" "qShape::GetOptionalDraw() const" "qShape::GetActualShape() const"
        "qShape::GetUserFlag() const" "qShape::GetMother() const" "qShape::IsWorld() const"
        # qTransition getters and setters
        "qTransition::GetTransitionType() const" "qTransition::SetTransitionType(GGE_TRANSITION_TYPE)"
        "qTransition::GetTransitionChoice() const" "qTransition::SetTransitionChoice(GGE_TRANSITION_CHOICE)"
        "qTransition::GetTransitionIndex() const" "qTransition::SetTransitionIndex(unsigned int)"
        "qTransition::GetThreshold() const" "qTransition::SetThreshold(unsigned int)"
        "qTransition::GetMinAmplitude() const" "qTransition::SetMinAmplitude(unsigned int)"
        "qTransition::GetMinArea() const" "qTransition::SetMinArea(unsigned int)"
        "qTransition::GetThickness() const" "qTransition::SetThickness(unsigned int)"
        "qTransition::GetSmoothing() const" "qTransition::SetSmoothing(unsigned int)"
        "qTransition::GetTransitionRectangularSamplingArea() const"
        "qTransition::SetTransitionRectangularSamplingArea(int)"
        # gauges
        "qLineGauge::GetShape() const" "qCircleGauge::GetShape() const"
        "qRectangleGauge::GetShape() const" "qPointGauge::GetShape() const"
        "qLineGauge::GetSamplingStep() const" "qLineGauge::SetSamplingStep(float)"
        "qCircleGauge::GetSamplingStep() const" "qCircleGauge::SetSamplingStep(float)"
        "qRectangleGauge::GetSamplingStep() const" "qRectangleGauge::SetSamplingStep(float)"
        "qLineGauge::GetMeasuredLine() const" "qCircleGauge::GetMeasuredCircle() const"
        "qRectangleGauge::GetMeasuredRectangle() const"
        "qLineGauge::Set(qPoint, float, float)" "qLineGauge::Set(qPoint, qPoint)"
        "qCircleGauge::Set(qPoint, qPoint, qPoint, int)" "qCircleGauge::Set(qPoint, qPoint, int)"
        "qCircleGauge::Set(qPoint, float, float, int)" "qCircleGauge::Set(qPoint, float, float, float)"
        "qRectangleGauge::Set(qPoint, float, float, float)" "qRectangleGauge::Set(qPoint, qPoint)"
        "qRectangleGauge::Set(qPoint, qPoint, qPoint)" "qPointGauge::SetCenter(qPoint)"
        # shapes
        "qLineShape::Set(qPoint, float, float)" "qLineShape::Set(qPoint, qPoint)" "qLineShape::SetLength(float)"
        "qRectangleShape::Set(qPoint, float, float, float)" "qRectangleShape::Set(qPoint, qPoint)"
        "qRectangleShape::Set(qPoint, qPoint, qPoint)" "qRectangleShape::SetSize(float, float)"
        "qRectangleShape::GetDaughter(unsigned int) const"
        "qFrameShape::Set(qPoint, float, float)" "qFrameShape::SetAngle(float)" "qFrameShape::SetScale(float)"
        "qFrameShape::SetCenter(float, float)" "qFrameShape::GetSizeX() const" "qFrameShape::GetSizeY() const"
        "qFrameShape::ArrangeDaughters()" "qPointShape::ArrangeDaughters()"
        # world
        "qWorld::GetAngle(int) const" "qWorld::GetCalibrationModes() const"
        "qWorld::GetDistortionStrength() const" "qWorld::GetDistortionStrength2() const"
        "qWorld::GetPerspectiveStrength() const"
        # present in both builds
        "qCircle::SetAmplitude(float)" "qCOCR::CopyClass(qCOCR const&)"
        # the second build's own signatures
        "qShape::SetVisible(int, int)" "qShape::SetUserFlag(int, int)" "qShape::SetActive(int, int)"
        "qShape::HitTest(int)" "qPointGauge::Process(qCImage*, int)"
        "qCircleGauge::Draw(qDeviceContext*, INS_DRAWING_MODES, int)" "qFrameShape::Rescale(float, int)"
        "qDraw_Text(qDeviceContext*, float, float, char16_t const*, unsigned int, unsigned int)"
        "VyConvert(SImageDLL, qCImage*&)" "VyROI(qCImage*&, SROIDLL, tag_REC)"
        "qCImage::Load(CString const&)" "qCImage::Save(CString const&)"
        "qCImage::Load(char const*)" "qCImage::Load(wchar_t const*)"
        "qCBlob::SaveBlobImage(CString const&)" "qCBlob::SaveSelectBlobImage(CString const&)"
        "qCBlob::SaveTxt(CString const&)" "qCBlob::SaveTxt()"
        "qCBlob::SaveSingleBlob(qCImage*, int, int, CString const&, unsigned char)"
        "qCBlob::SaveSingleSelectBlob(qCImage*, unsigned short, CString const&, unsigned char)"
        "qCBlob::SaveAllBlob(qCImage*, CString const&, CString const&, unsigned char)"
        "qCBlob::SaveAllSelectBlob(qCImage*, CString const&, CString const&, unsigned char)"
        "qCOCR::DistanceTransformDataBase(CString const&)" "qCOCR::SaveTxt(CString const&)"
    )
    local name
    for name in "${present[@]}"; do
        grep -qxF -e "T $name" <<<"$table" || fail "libTesselLib does not export: $name"
    done

    # Names that libTesselLib must not define (extended regular expressions
    # on the demangled name).
    local absent=(
        '^qStartClock\('
        '^qStopClock\('
        '^qTrueTimingResolution\('
        '^qWorldShape::DrawGridEdge\('
        '^qWorldShape::DrawGridEdge_HeapStack\('
        '^qDraw_Text\(.*char const\*'
        '^VyConvert\(SImageDLL, qCImage\*\)$'
        '^VyROI\(qCImage\*, '
        '^qShape::Set[A-Za-z]+\(int\)$'
        '^qShape::HitTest\(\)$'
        '^qCBlob::.*basic_string'
        '^qCOCR::.*basic_string'
    )
    local names pattern
    names=$(cut -d' ' -f2- <<<"$table")
    for pattern in "${absent[@]}"; do
        local hits
        hits=$(grep -E -e "$pattern" <<<"$names")
        [ -z "$hits" ] || fail "libTesselLib defines what it must not ($pattern): $hits"
    done

    # VyWorld is data (initialised B or D) in both builds.
    local lib
    for lib in "$second" "$first"; do
        defined_symbols "$lib" | grep -qE '^[BD] VyWorld$' || fail "$(basename "$lib") does not export VyWorld as data"
    done
}

# The libraries a file needs, through every library found in the folder.
needed_closure() {
    local folder=$1 start=$2
    local -A seen=()
    local pending=("$start") file lib
    while [ ${#pending[@]} -gt 0 ]; do
        file=${pending[-1]}
        unset 'pending[-1]'
        while read -r lib; do
            [ -n "$lib" ] || continue
            [ -z "${seen[$lib]+x}" ] || continue
            seen[$lib]=1
            echo "$lib"
            [ -f "$folder/$lib" ] && pending+=("$folder/$lib")
        done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    done
}

check_linking() {
    local folder=$1
    shift
    [ $# -gt 0 ] || { fail "no programs given"; return; }
    local program needs kit lib any_kit=0 any_lib=0
    for program in "$@"; do
        if [ ! -f "$program" ]; then
            fail "$program has not been built"
            continue
        fi
        needs=$(needed_closure "$folder" "$program")
        kit=0
        lib=0
        # The libraries are needed by their soname (libTesselKit.so.1).
        grep -qE '^libTesselKit\.so(\.[0-9]+)*$' <<<"$needs" && kit=1
        grep -qE '^libTesselLib\.so(\.[0-9]+)*$' <<<"$needs" && lib=1
        any_kit=$((any_kit | kit))
        any_lib=$((any_lib | lib))
        [ $((kit & lib)) -eq 0 ] || fail "$(basename "$program") needs both libTesselKit.so and libTesselLib.so"
    done
    # The check must have seen each library needed somewhere, or it reads
    # nothing at all.
    [ $any_kit -eq 1 ] || fail "no program needs libTesselKit.so: the NEEDED entries were not read"
    [ $any_lib -eq 1 ] || fail "no program needs libTesselLib.so: the NEEDED entries were not read"
    echo "checked $# programs"
}

case "${1:-}" in
symbols)
    [ $# -eq 3 ] || { echo "usage: $0 symbols <libTesselLib.so> <libTesselKit.so>"; exit 2; }
    check_symbols "$2" "$3"
    ;;
linking)
    [ $# -ge 2 ] || { echo "usage: $0 linking <library folder> <program>..."; exit 2; }
    folder=$2
    shift 2
    check_linking "$folder" "$@"
    ;;
*)
    echo "usage: $0 symbols|linking ..."
    exit 2
    ;;
esac

if [ $failures -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "passed"
