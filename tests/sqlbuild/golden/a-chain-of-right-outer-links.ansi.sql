SELECT 
  a.x
FROM 
  t1 a
  LEFT OUTER JOIN t2 b ON b.k = a.k
  LEFT OUTER JOIN t3 c ON c.j = b.j AND c.v = 1, 
  t4 d