~W
WELL. A :
